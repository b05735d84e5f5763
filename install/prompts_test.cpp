#include "install/prompts.h"

#include <gtest/gtest.h>

namespace qi {
namespace {

TEST(Prompts, YesNoTextCoversEitherAnswer) {
  EXPECT_EQ(YesNoText(true), "Yes");
  EXPECT_EQ(YesNoText(false), "No ");
}

TEST(Prompts, ReadYesNoAnswersOnlyToYNAndEnter) {
  struct Case {
    std::string keys;
    bool answer;
    const char* echo;
  } cases[] = {
      {"\r", false, "No"},
      {"y", true, "Yes"},
      {"Y", true, "Yes"},
      {"n", false, "No"},
      // Ignored: letters, Escape, Backspace, an extended key whose scan code
      // is the byte of "Y" (it must not count as the letter).
      {std::string("xq\x1b\b\0Y", 6) + "N", false, "No"},
  };
  for (const Case& c : cases) {
    qp::Console console(c.keys + "z");
    EXPECT_EQ(ReadYesNo(console), c.answer) << c.keys;
    EXPECT_EQ(console.RowText(1), c.echo) << c.keys;
    EXPECT_EQ(console.WhereX(), 4) << "the echo is three characters";
    EXPECT_EQ(console.ReadKey(), 'z') << "no key is read past the answer";
  }
}

TEST(Prompts, AskYesNoAsksInRedAndAnswersInLightCyan) {
  qp::Console console("y");
  EXPECT_TRUE(AskYesNo(console, "Proceed? "));
  EXPECT_EQ(console.RowText(1), "Proceed? Yes");
  EXPECT_EQ(console.CellAt(1, 1).attribute, 0x04);
  EXPECT_EQ(console.CellAt(10, 1).attribute, 0x0B);
  EXPECT_EQ(console.WhereY(), 1) << "no line end";
}

TEST(Prompts, WriteColouredObeysCodesAndDropsALoneTrailingCode) {
  qp::Console console;
  WriteColoured(console, "\x03\x09" "ab" "\x02\x01" "c" "\x03\x1C" "d" "\x03");
  EXPECT_EQ(console.RowText(1), "abcd");
  EXPECT_EQ(console.CellAt(1, 1).attribute, 0x09);
  EXPECT_EQ(console.CellAt(2, 1).attribute, 0x09);
  EXPECT_EQ(console.CellAt(3, 1).attribute, 0x19);
  EXPECT_EQ(console.CellAt(4, 1).attribute, 0x9C);  // 28: blinking light red
  EXPECT_EQ(console.Attribute(), 0x9C) << "the lone 3 changes no colour";
  EXPECT_EQ(console.WhereX(), 5) << "and writes nothing";
}

TEST(Prompts, WriteColouredTakesAnyByteAfterACodeAsTheNumber) {
  qp::Console console;
  WriteColoured(console, std::string("\x03\x03" "a" "\x02\x00" "b", 6));
  EXPECT_EQ(console.RowText(1), "ab");
  EXPECT_EQ(console.CellAt(1, 1).attribute, 0x03);
  EXPECT_EQ(console.CellAt(2, 1).attribute, 0x03);
}

TEST(Prompts, ShowBulletLine) {
  qp::Console console;
  ShowBulletLine(console, "Moved \x03\x0E" "ok");
  EXPECT_EQ(console.RowText(1), "\xFE Moved ok");
  EXPECT_EQ(console.CellAt(1, 1).attribute, 0x09);
  EXPECT_EQ(console.CellAt(2, 1).attribute, 0x09);
  EXPECT_EQ(console.CellAt(3, 1).attribute, 0x0B);
  EXPECT_EQ(console.CellAt(9, 1).attribute, 0x0E);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 2);
}

TEST(Prompts, ShowSectionHeaderRulesToColumn79) {
  for (bool at_line_start : {true, false}) {
    qp::Console console;
    console.Window(1, 3, 80, 25);
    if (!at_line_start) console.Write("text");
    ShowSectionHeader(console, "Moving files");
    const int row = 4;  // below an empty row, or below the text
    std::string expected = "\xC4\xC4[ Moving files ]" + std::string(79 - 18, '\xC4');
    EXPECT_EQ(console.RowText(row), expected);
    EXPECT_EQ(console.RowText(3), at_line_start ? "" : "text");
    EXPECT_EQ(console.CellAt(80, row).byte, ' ');
    EXPECT_EQ(console.CellAt(3, row).attribute, 0x09);
    EXPECT_EQ(console.CellAt(4, row).attribute, 0x1F);
    EXPECT_EQ(console.CellAt(17, row).attribute, 0x1F);
    EXPECT_EQ(console.CellAt(18, row).attribute, 0x09);
    EXPECT_EQ(console.CellAt(79, row).attribute, 0x09);
    EXPECT_EQ(console.WhereX(), 1);
    EXPECT_EQ(console.WhereY(), 3) << "the line end follows the rule, with no empty row";
  }
}

}  // namespace
}  // namespace qi
