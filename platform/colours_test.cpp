#include "platform/colours.h"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(Colours, EscapeOfAttributeFromAReset) {
  struct Case {
    uint8_t attribute;
    const char* escape;
  } cases[] = {
      {0x07, "\x1b[0;37m"},          // light grey is spelt out, not left as a reset
      {0x0E, "\x1b[0;93m"},          // yellow: the bright palette, not bold
      {0x01, "\x1b[0;34m"},          // PC blue is ANSI 4
      {0x1F, "\x1b[0;97;44m"},       // white on blue
      {0x9C, "\x1b[0;91;44;5m"},     // blinking light red on blue
      {0x8C, "\x1b[0;91;5m"},        // background 0 stays the terminal's own
      {0x60, "\x1b[0;30;43m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiEscapeOfAttribute(c.attribute), c.escape) << int(c.attribute);
  }
}

TEST(Colours, PaintedOnlyWithColour) {
  EXPECT_EQ(Painted("ok", "\x1b[32m", true), "\x1b[32mok\x1b[0m");
  EXPECT_EQ(Painted("ok", "\x1b[32m", false), "ok");
}

TEST(Colours, OnlyOnATerminalThatWantsThem) {
  struct Case {
    bool terminal;
    const char* no_colour;
    const char* term;
    bool colour;
  };
  const Case cases[] = {
      {true, nullptr, "xterm-256color", true},
      {true, "", "xterm", true},  // an empty NO_COLOR asks for nothing
      {true, "1", "xterm", false},
      {true, nullptr, "dumb", false},
      {true, nullptr, nullptr, true},
      {false, nullptr, "xterm", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColoursWanted(c.terminal, c.no_colour, c.term), c.colour)
        << "terminal " << c.terminal << " NO_COLOR=" << (c.no_colour ? c.no_colour : "(unset)")
        << " TERM=" << (c.term ? c.term : "(unset)");
  }
}

}  // namespace
}  // namespace qp
