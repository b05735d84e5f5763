#pragma once
// Text routines shared by the programs.

#include <cstdint>
#include <string>
#include <string_view>

namespace qc {

// Decimal, a minus sign for negative values, no blanks, no leading zeros.
std::string NumberText(int64_t value);
// The text with every blank (code 32) removed.
std::string RemoveBlanks(std::string_view text);
// RemoveBlanks on the name, then a directory search for it with every
// attribute; true when anything matches (a wildcard name counts when anything
// matches). A missing directory is "no such file"; a directory that cannot be
// listed is not: its DosError unwinds, so that a caller never acts on a file
// it merely failed to see. A drive map that cannot be read gives false.
bool FileExists(std::string_view dos_name);

}  // namespace qc
