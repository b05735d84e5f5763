#pragma once
// Whether a file is there, asked as the board asks it: by a directory search.

#include <string_view>

namespace qc {

// RemoveBlanks on the name, then a directory search for it with every
// attribute; true when anything matches (a wildcard name counts when anything
// matches). A missing directory is "no such file"; a directory that cannot be
// listed is not: its DosError unwinds, so that a caller never acts on a file
// it merely failed to see. A drive map that cannot be read gives false.
bool FileExists(std::string_view dos_name);

}  // namespace qc
