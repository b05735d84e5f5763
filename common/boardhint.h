#pragma once
// The line that follows a program's own words when it stops because the board
// is not where it looked: no status.dat in the current directory, or a
// current directory that is no DOS directory of the drive map. It names the
// host directory and the way out, so that a sysop who started the program in
// the wrong place needs no manual page to go on.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace qc {

// The hint for `program`, asked of the host after the stop; nothing when the
// stop had another cause (a status.dat that is there but cannot be read, a
// drive map that cannot be used, a directory that cannot be listed).
std::optional<std::string> BoardNotFoundHint(std::string_view program);

// BoardNotFoundHint as one line on `err`, when there is one.
void ShowBoardNotFoundHint(std::string_view program, std::ostream& err);

}  // namespace qc
