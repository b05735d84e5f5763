#include "platform/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/doserror.h"
#include "platform/terminal.h"

namespace qp {
namespace {

TEST(Console, ColourRules) {
  struct Case {
    bool foreground;
    int colour;
    uint8_t start;
    uint8_t expected;
  } cases[] = {
      {true, 28, 0x17, 0x1C | 0x80},   // above 15: low four bits, blinking
      {true, 14, 0x9C, 0x1E},          // 15 or below: blinking ends
      {true, 15, 0x40, 0x4F},
      {false, 1, 0x8F, 0x9F},          // background keeps foreground and blink
      {false, 9, 0x07, 0x17},          // background keeps its low three bits
      {false, 0, 0x1F, 0x0F},
  };
  for (const Case& c : cases) {
    Console console;
    console.SetAttribute(c.start);
    if (c.foreground) {
      console.TextColour(c.colour);
    } else {
      console.TextBackground(c.colour);
    }
    EXPECT_EQ(console.Attribute(), c.expected) << (c.foreground ? "fg " : "bg ") << c.colour;
  }
}

TEST(Console, WindowPositionsAreRelativeAndOutsidePlacementIsIgnored) {
  Console console;
  console.Window(1, 3, 80, 25);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
  console.GotoXY(5, 2);
  EXPECT_EQ(console.CursorColumn(), 5);
  EXPECT_EQ(console.CursorRow(), 4);
  console.GotoXY(81, 1);
  console.GotoXY(1, 24);
  EXPECT_EQ(console.WhereX(), 5);
  EXPECT_EQ(console.WhereY(), 2);
  console.Write("ab");
  EXPECT_EQ(console.RowText(4), "    ab");
}

TEST(Console, WriteWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  Console console;
  console.Write("banner");
  console.Window(11, 2, 20, 4);
  console.Write("0123456789ABCDEFGHIJ");  // two full rows: the cursor wraps after each
  EXPECT_EQ(console.RowText(2), "          0123456789");
  EXPECT_EQ(console.RowText(3), "          ABCDEFGHIJ");
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 3);
  console.Write("xy");
  console.LineEnd();  // on the window's last row: the window scrolls
  console.Write("z");
  EXPECT_EQ(console.RowText(1), "banner");
  EXPECT_EQ(console.RowText(2), "          ABCDEFGHIJ");
  EXPECT_EQ(console.RowText(3), "          xy");
  EXPECT_EQ(console.RowText(4), "          z");
  EXPECT_EQ(console.WhereY(), 3);
}

TEST(Console, ClearingUsesTheCurrentAttributeInsideTheWindow) {
  Console console;
  console.Write("keep");
  console.Window(1, 2, 80, 25);
  console.Write("text to clear");
  console.TextBackground(1);
  console.GotoXY(5, 1);
  console.ClrEol();
  EXPECT_EQ(console.RowText(2), "text");
  EXPECT_EQ(console.CellAt(4, 2).attribute, 0x07);
  EXPECT_EQ(console.CellAt(5, 2).attribute, 0x17);
  EXPECT_EQ(console.CellAt(80, 2).attribute, 0x17);
  console.TextBackground(4);
  console.ClrScr();
  EXPECT_EQ(console.RowText(1), "keep");
  EXPECT_EQ(console.RowText(2), "");
  EXPECT_EQ(console.CellAt(1, 25).attribute, 0x47);
  EXPECT_EQ(console.CellAt(1, 1).attribute, 0x07);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
}

TEST(Console, BellTakesNoCellAndControlBytesMoveTheCursor) {
  struct Bells : Display {
    int& rung;
    explicit Bells(int& count) : rung(count) {}
    void Bell() override { ++rung; }
  };
  int rung = 0;
  Console console(ScriptedKeys({}), std::make_unique<Bells>(rung));
  console.Write("a\x07\x07" "bc\x08" "d\rZ");
  EXPECT_EQ(rung, 2);
  EXPECT_EQ(console.RowText(1), "Zbd");
  console.Write("\n");
  EXPECT_EQ(console.WhereY(), 2);
  EXPECT_EQ(console.WhereX(), 2);
}

TEST(Console, KeysComeInOrderAndTheEndOfInputStopsTheRun) {
  Console console(std::string("a\0K", 3));
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 'K');
  try {
    console.ReadKey();
    FAIL() << "no end of input";
  } catch (const SetupError& error) {
    EXPECT_EQ(error.exit_code(), 1);
    EXPECT_STRNE(error.what(), "");
  }
}

TEST(Console, Cp437GlyphsAsUnicode) {
  EXPECT_EQ(UnicodeOfCp437(16), U'\u25BA');
  EXPECT_EQ(UnicodeOfCp437(254), U'\u25A0');
  EXPECT_EQ(UnicodeOfCp437(196), U'\u2500');
  EXPECT_EQ(UnicodeOfCp437(1), U'\u263A');
  EXPECT_EQ(UnicodeOfCp437('A'), U'A');
  EXPECT_EQ(UnicodeOfCp437(130), U'\u00E9');
  EXPECT_EQ(Utf8OfCp437("\xFE \xC4"), "\xE2\x96\xA0 \xE2\x94\x80");
  // Every glyph but the blank of byte 0 maps back to its own byte, so a typed
  // character reaches the field as the byte the board would store.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(Cp437OfUnicode(UnicodeOfCp437(static_cast<uint8_t>(byte))), byte) << byte;
  }
  EXPECT_EQ(Cp437OfUnicode(U'\u20AC'), std::nullopt);
}

// The transcript of a piped run: each row once, when the cursor leaves it,
// and the cursor's row at the end.
TEST(PlainTranscript, PrintsRowsWhenLeftAndTheLastRowAtExit) {
  std::ostringstream out;
  {
    Console console(ScriptedKeys({}), PlainTextDisplay(out, false));
    console.ClrScr();               // nothing written yet: no line
    console.GotoXY(10, 1);
    console.Write("Banner row one");
    console.GotoXY(8, 2);           // leaving row 1 prints it
    console.Write("row two\x07");   // the bell shows nothing
    console.LineEnd();
    console.LineEnd();              // an empty line stays
    console.Write("partial");
    console.GotoXY(20, 4);          // the same row: nothing yet
    console.Write("more");
    console.ClrScr();               // clearing prints the cursor's row first
    console.Write("Proceed? ");
    console.Write("No ");
  }
  EXPECT_EQ(out.str(),
            "         Banner row one\n"
            "       row two\n"
            "\n"
            "partial            more\n"
            "Proceed? No\n");
}

TEST(PlainTranscript, WrappedAndScrolledRowsAreNotLost) {
  std::ostringstream out;
  {
    Console console(ScriptedKeys({}), PlainTextDisplay(out, false));
    console.Window(1, 24, 80, 25);
    console.Write(std::string(80, 'x') + "\xFE" + " end");
    console.LineEnd();
    console.LineEnd();
    console.Write("last");
  }
  EXPECT_EQ(out.str(), std::string(80, 'x') + "\n\xE2\x96\xA0 end\n\nlast\n");
}

// What stays in the scrollback after the terminal's screen is given back.
TEST(ScreenTranscript, RowsWithoutTrailingBlanksUpToTheLastWrittenRow) {
  Console console;
  console.GotoXY(10, 1);
  console.Write("Banner");
  console.GotoXY(1, 3);
  console.Write("\xFE Done   ");
  console.TextBackground(1);
  console.GotoXY(1, 20);
  console.ClrEol();  // blanks on blue are still blanks
  EXPECT_EQ(ScreenTranscript(console, false), "         Banner\n\n\xE2\x96\xA0 Done\n");
}

TEST(ScreenTranscript, ColourRunsAndAResetAtEachColouredRowEnd) {
  Console console;
  console.Write("grey ");
  console.TextColour(14);
  console.Write("yellow");
  console.TextColour(15);
  console.TextBackground(1);
  console.Write("W");
  console.TextColour(28);  // light red, blinking
  console.TextBackground(0);
  console.Write("!");
  console.LineEnd();
  console.TextColour(7);
  console.Write("plain");
  EXPECT_EQ(ScreenTranscript(console, true),
            "grey \x1b[0;93myellow\x1b[0;97;44mW\x1b[0;91;5m!\x1b[0m\n"
            "plain\n");
  Console blank;
  EXPECT_EQ(ScreenTranscript(blank, true), "");
}

}  // namespace
}  // namespace qp
