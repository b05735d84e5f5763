#pragma once
// JSON text of the board's CP437 strings, for the programs' --json output.

#include <string>
#include <string_view>

namespace qc {

// A JSON string: the UTF-8 of the CP437 bytes (their glyphs, control bytes
// included), in quotes, with the characters that JSON reserves escaped.
std::string JsonString(std::string_view cp437);

}  // namespace qc
