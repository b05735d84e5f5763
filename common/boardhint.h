#pragma once
// The line that follows a program's own words when it stops because the board
// is not where it looked, or not usable where it is: no status.dat in the
// current directory (with the directory above that holds one, when one
// does), a status.dat that is there but that the host will not let this
// program read or write (and why: another user's file, a read-only mount),
// or a current directory that is no DOS directory of the drive map. It names
// the host directory and the way out, so that a sysop who started the
// program in the wrong place, or as the wrong user, needs no manual page to
// go on, and never re-creates a board that is there.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/dosfile.h"

namespace qc {

// The hint for `program`, which opens status.dat as `need` asks; asked of
// the host after the stop. Nothing when the stop had another cause (a
// status.dat that opens, a drive map that cannot be used, a directory that
// cannot be listed).
std::optional<std::string> BoardNotFoundHint(std::string_view program, qp::OpenMode need = qp::OpenMode::kRead);

// BoardNotFoundHint as one line on `err`, when there is one.
void ShowBoardNotFoundHint(std::string_view program, std::ostream& err, qp::OpenMode need = qp::OpenMode::kRead);

// Run as root in a directory that belongs to another user, a program says so
// once on `err`: what it creates there is given to the directory's owner, but
// the board's user is the one to run it. Nothing otherwise.
void ShowRunAsRoot(std::string_view program, std::ostream& err);

}  // namespace qc
