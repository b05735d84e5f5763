#include "maint/console.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace qm {
namespace {

// Runs a few screen lines through a console of the given mode and returns
// what it wrote.
std::string Transcript(ConsoleMode mode) {
  std::FILE* out = std::tmpfile();
  {
    TerminalConsole console(out, mode);
    OutputUnit unit;
    unit.local = &console;
    ConsoleScreen screen(unit, console);
    ClearScreen(unit);
    screen.TextColour(14);
    screen.Line("\xfe\xfe Packing");
    screen.Progress("EMAIL 10");
    screen.Progress("X 9");
    screen.EndProgress();
    screen.TextColour(2);
    screen.Line("a\x1b" "b");  // an ESC in a text is shown, not obeyed
  }
  std::string text;
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

TEST(ConsoleScreen, PlainLinesWhenNotATerminal) {
  EXPECT_EQ(Transcript({.terminal = false, .colour = false}), "\u25a0\u25a0 Packing\na\u2190b\n");
}

TEST(ConsoleScreen, NoColourOnATerminalHasNoEscapes) {
  const std::string text = Transcript({.terminal = true, .colour = false});
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("\rEMAIL 10\rX 9     \rX 9\r   \r"), std::string::npos) << text;
}

TEST(ConsoleScreen, ColoursOnATerminal) {
  const std::string text = Transcript({.terminal = true, .colour = true});
  EXPECT_EQ(text.rfind("\x1b[2J\x1b[H\x1b[0;93m\u25a0\u25a0 Packing\x1b[0m\n", 0), 0u) << text;
  EXPECT_NE(text.find("\x1b[0;32ma\u2190b\x1b[0m\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace qm
