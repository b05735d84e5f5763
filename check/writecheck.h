#pragma once
// Whether the board's user may write the board's files: the home directory
// and STATUS.DAT, and GFILES, TRAP and MSGS with every file in them. A file
// that a run as root made, or one of another user, is one the board (and
// the night, run as its user) cannot write, though nothing is wrong with its
// bytes. The board's user is whoever runs the check, or, when root runs it,
// the owner of the home directory.

#include <optional>

#include "check/report.h"
#include "store/status.h"

namespace qk {

Item CheckBoardUserCanWrite(const std::optional<qs::StatusRecord>& status);

}  // namespace qk
