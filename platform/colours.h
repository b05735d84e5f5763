#pragma once
// PC text colours on a terminal: the colour numbering, the escape sequence
// of a text attribute, and whether an output gets colours at all.
//
// A PC text attribute is one byte: bits 0-2 the foreground colour, bit 3 its
// intensity, bits 4-6 the background colour, bit 7 blinking. The PC counts
// its eight colours with blue in bit 0; ANSI terminals (and curses, which
// numbers its colours as ANSI does) count with red in bit 0.

#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

// The ANSI colour digit of PC colour n (only its low three bits count).
constexpr char AnsiDigitOfPc(int pc_colour) { return "04261537"[pc_colour & 7]; }

// Back to the terminal's own colours.
inline constexpr std::string_view kAnsiReset = "\x1b[0m";

// The escape sequence that shows a PC text attribute, from a reset, so that
// it holds whatever the terminal showed before. Bright foregrounds are the
// bright palette (90-97): bold alone does not brighten on every terminal.
// Background 0 is left to the terminal's own background, so that light and
// dark terminals both read well.
std::string AnsiEscapeOfAttribute(uint8_t attribute);

// The text between `escape` and a reset when `colour`, else the text alone.
std::string Painted(std::string_view text, std::string_view escape, bool colour);

// Whether text for an output shows colours: only on a terminal, not when
// NO_COLOR is set to anything but the empty text, and not on a terminal that
// TERM calls dumb (an editor's shell buffer, a serial console), where an
// escape sequence is litter. no_colour and term are the variables' values,
// null when unset.
bool ColoursWanted(bool terminal, const char* no_colour, const char* term);

// The same, with NO_COLOR and TERM as this process's environment holds them.
bool ColoursWanted(bool terminal);

}  // namespace qp
