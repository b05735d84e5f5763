#pragma once
// CP437, the board's character set, and Unicode: for whatever shows the
// board's bytes outside DOS (the terminal, JSON, web pages).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qp {

// CP437 glyph <-> Unicode (0x00-0x1F are the PC glyphs: 16 is U+25BA).
char32_t UnicodeOfCp437(uint8_t byte);
// The CP437 byte of a character, or nothing when CP437 has no such glyph.
std::optional<uint8_t> Cp437OfUnicode(char32_t character);
std::string Utf8OfCp437(std::string_view bytes);
// The UTF-8 of one character of the Basic Multilingual Plane.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace qp
