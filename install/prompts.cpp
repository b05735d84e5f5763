#include "install/prompts.h"

#include "platform/asciitext.h"

namespace qi {

namespace {

constexpr uint8_t kBackgroundCode = 2;
constexpr uint8_t kForegroundCode = 3;
constexpr uint8_t kEnter = 13;
constexpr char kBullet = '\xFE';
constexpr char kRule = '\xC4';

}  // namespace

std::string YesNoText(bool answer) { return answer ? "Yes" : "No "; }

bool ReadYesNo(qp::Console& console) {
  for (;;) {
    uint8_t key = console.ReadKey();
    if (key == 0) {
      // An extended key is one key: its scan code must not count as a letter.
      console.ReadKey();
      continue;
    }
    key = static_cast<uint8_t>(qp::AsciiUpper(static_cast<char>(key)));
    if (key == 'Y' || key == 'N' || key == kEnter) {
      bool answer = key == 'Y';
      console.Write(YesNoText(answer));
      return answer;
    }
  }
}

bool AskYesNo(qp::Console& console, std::string_view prompt) {
  console.TextColour(colour::kRed);
  console.Write(prompt);
  console.TextColour(colour::kLightCyan);
  return ReadYesNo(console);
}

void ShowPromptLabel(qp::Console& console, std::string_view text) {
  console.TextColour(colour::kLightBlue);
  console.Write(text);
}

void WriteColoured(qp::Console& console, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte != kBackgroundCode && byte != kForegroundCode) {
      console.Write(byte);
      continue;
    }
    if (i + 1 >= text.size()) break;  // a code with no number: nothing to obey
    uint8_t number = static_cast<uint8_t>(text[++i]);
    if (byte == kBackgroundCode) {
      console.TextBackground(number);
    } else {
      console.TextColour(number);
    }
  }
}

void ShowBulletLine(qp::Console& console, std::string_view text) {
  console.TextColour(colour::kLightBlue);
  console.Write(std::string{kBullet, ' '});
  console.TextColour(colour::kLightCyan);
  WriteColoured(console, text);
  console.LineEnd();
}

void ShowSectionHeader(qp::Console& console, std::string_view title) {
  console.LineEnd();
  console.TextColour(colour::kLightBlue);
  console.Write(std::string{kRule, kRule, '['});
  console.TextBackground(colour::kBlue);
  console.TextColour(colour::kWhite);
  console.Write(" ");
  console.Write(title);
  console.Write(" ");
  console.TextBackground(colour::kBlack);
  console.TextColour(colour::kLightBlue);
  console.Write("]");
  // Up to the last column but one: writing the last column would wrap the
  // cursor onto the next row and the line end would leave an empty one.
  do {
    console.Write(static_cast<uint8_t>(kRule));
  } while (console.WhereX() < console.WindowWidth());
  console.LineEnd();
}

}  // namespace qi
