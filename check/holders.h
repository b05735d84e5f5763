#pragma once
// The programs that hold the board's files open now (a node's emulator
// keeps a host file open while the node has it open), and whether the night
// can see them there: a write lease needs the run to own the file or to
// have CAP_LEASE.

#include <optional>

#include "check/report.h"
#include "check/statuscheck.h"

namespace qk {

// An item only where there is something to say: a program holds a file of
// the board open, or the night could not take a lease on one of them.
std::optional<Item> CheckHolders(const BoardDirectories& dirs);

}  // namespace qk
