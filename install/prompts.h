#pragma once
// The installer's screen vocabulary: coloured text, the one-key Yes/No
// question, prompt labels, bullet lines with embedded colour codes and
// section header rules.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace qi {

// The installer's colour numbers.
namespace colour {
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kRed = 4;
constexpr int kLightGrey = 7;
constexpr int kLightBlue = 9;
constexpr int kLightCyan = 11;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kBlinkingLightRed = 28;
}  // namespace colour

// "Yes" or "No " (three characters, so that either answer covers the other).
std::string YesNoText(bool answer);

// Waits for Y, N or Enter (letters upper-cased, every other key ignored
// without echo); true only for Y. Echoes YesNoText at the cursor, no line end.
bool ReadYesNo(qp::Console& console);

// The prompt in red, then ReadYesNo in light cyan. No line end.
bool AskYesNo(qp::Console& console, std::string_view prompt);

// The label in light blue; the cursor stays behind it for EditFieldHere.
void ShowPromptLabel(qp::Console& console, std::string_view text);

// Writes the text obeying embedded colour codes: byte 2 then a number sets
// the background, byte 3 then a number the foreground. A code byte with no
// number behind it is dropped.
void WriteColoured(qp::Console& console, std::string_view text);

// A light blue square bullet (254) and a blank, the text in light cyan
// through WriteColoured, then a line end.
void ShowBulletLine(qp::Console& console, std::string_view text);

// A line end, then "──[ title ]" and a rule of 196 up to the window's last
// column but one, then a line end.
void ShowSectionHeader(qp::Console& console, std::string_view title);

}  // namespace qi
