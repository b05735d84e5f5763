#pragma once
// A whole board, read from the current directory (its home directory): the
// system record, the user files, the day history and every message base.

#include <string_view>
#include <vector>

#include "check/report.h"

namespace qk {

// The private mail base and every board of BOARDS.DAT, in the order the pack
// takes them: BOARDS.DAT's own item first, then one item a base. With no
// MSGS directory only BOARDS.DAT is read.
std::vector<Item> CheckMessageBases(std::string_view gfiles_path, std::string_view msgs_path);

// The whole check. Throws CannotCheck when there is no "status.dat" to start
// from, SetupError when the drive map or the current directory has no DOS
// form, and DosError when the host fails a read: the board cannot be
// checked then.
Report CheckBoard();

}  // namespace qk
