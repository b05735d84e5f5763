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

}  // namespace qc
