#pragma once
// The directory tree of a fresh board: the nine working directories, DLS with
// the two file areas below the start directory, and the node directories
// below TEMP.

#include <string>
#include <string_view>

#include "install/installcontext.h"

namespace qi {

// The text without any of its trailing backslashes.
std::string WithoutTrailingBackslashes(std::string_view path);

// Creates the one directory the path names (its parent must exist). On
// failure shows the error line with the expanded path and two bells and
// returns false.
bool MakeDirectory(qp::Console& console, std::string_view path);

// Leaves each of the nine paths with backslashes for any forward slashes
// and exactly one trailing backslash, and
// creates every directory of the tree, in a fixed order. False at the first
// directory that could not be made; the later paths stay as answered.
bool BuildDirectoryTree(InstallContext& context);

}  // namespace qi
