#include "install/fieldedit.h"

#include <gtest/gtest.h>

#include <functional>

#include "install/prompts.h"

namespace qi {
namespace {

// Extended keys as the keyboard delivers them: 0, then the scan code.
std::string Ext(uint8_t scan_code) { return std::string(1, '\0') + static_cast<char>(scan_code); }
const std::string kHome = Ext(qp::scan::kHome);
const std::string kLeft = Ext(qp::scan::kLeft);
const std::string kRight = Ext(qp::scan::kRight);
const std::string kEnd = Ext(qp::scan::kEnd);
const std::string kIns = Ext(qp::scan::kInsert);
const std::string kDel = Ext(qp::scan::kDelete);
const std::string kCtrlLeft = Ext(qp::scan::kCtrlLeft);
const std::string kCtrlRight = Ext(qp::scan::kCtrlRight);
const std::string kCtrlEnd = Ext(qp::scan::kCtrlEnd);
const std::string kUp = Ext(qp::scan::kUp);

qc::ShortString<255> Text(std::string_view value) {
  qc::ShortString<255> text{};
  text.assign(value);
  return text;
}

struct EditCase {
  const char* name;
  std::string start;
  int width;
  std::string keys;
  std::string result;
};

class FieldEditTest : public ::testing::Test {
 protected:
  const FieldColourSet colours{11, 0, 15, 1};  // the installer's
};

TEST_F(FieldEditTest, Keys) {
  const std::string gfiles = "C:\\BBS\\GFILES";
  const std::string seventy(70, 'L');
  const EditCase cases[] = {
      {"Enter on a default keeps it", "C:\\BBS\\GFILES\\", 60, "\r", "C:\\BBS\\GFILES\\"},
      {"Enter drops trailing blanks only", "  A B  ", 60, "\r", "  A B"},
      {"a first printable key replaces the default", "C:\\BBS\\GFILES\\", 60, "D:\\X\r", "D:\\X"},
      {"a first blank replaces the default too", "ABC", 60, " \r", ""},
      {"Right first, then typing overwrites", "ABC", 60, kRight + "X\r", "AXC"},
      {"End first, then typing appends", "ABC", 60, kEnd + "D\r", "ABCD"},
      {"Home first, then typing overwrites", "ABC", 60, kHome + "Z\r", "ZBC"},
      {"a first control key blanks nothing, nor does a later key", "ABC", 60, "\tX\r", "XBC"},
      {"Backspace first blanks nothing", "ABC", 60, "\b\r", "ABC"},
      {"Escape after editing gives the text back", "ABC", 60, "xyz" + kLeft + "\b\x1b", "ABC"},
      {"Escape gives back a text longer than the field", seventy, 60, kEnd + "abc\x1b", seventy},
      {"Enter cuts a long default to the field", "ABCDEFGH  IJKL", 10, "\r", "ABCDEFGH"},
      {"typing stops at the last position", "", 5, "abcdefg\r", "abcde"},
      {"behind the last position keys wait for the cursor", "", 5, "abcdefg" + kLeft + "Z\r", "abcdZ"},
      {"Right stops behind the field", "abcde", 5, kRight + kRight + kRight + kRight + kRight + kRight + kLeft + "Z\r",
       "abcdZ"},
      {"insert mode pushes the last character out", "abcde", 5, kRight + kRight + kIns + "XY\r", "abXYc"},
      {"insert at the last position overwrites", "abcde", 5, kEnd + kLeft + kIns + "X\r", "abcdX"},
      {"Ins toggles back to overwrite", "abcde", 5, kIns + kIns + kRight + "X\r", "aXcde"},
      {"Backspace blanks to the left and closes no gap", "ABCDE", 10, kRight + kRight + kRight + "\b\r", "AB DE"},
      {"Backspace leaves the cursor on the blank", "ABCDE", 10, kRight + kRight + kRight + "\bx\r", "ABxDE"},
      {"Backspace in insert mode moves nothing either", "ABCDE", 10, kIns + kRight + kRight + "\b\r", "A CDE"},
      {"Ctrl+Right from the first character goes to the B", gfiles, 60, kCtrlRight + "X\r", "C:\\XBS\\GFILES"},
      {"Ctrl+Left from behind the text goes to the G", gfiles, 60, kEnd + kCtrlLeft + "X\r", "C:\\BBS\\XFILES"},
      {"Ctrl+Left stops at position 1", gfiles, 60, kRight + kCtrlLeft + "X\r", "X:\\BBS\\GFILES"},
      {"Ctrl+Right stops behind the field", "AB", 4, kCtrlRight + "X\r", "AB"},
      {"Ctrl+Right steps over dots", "A.B", 60, kCtrlRight + "X\r", "A.X"},
      {"Del pulls the rest left", "ABCDE", 60, kRight + kDel + "\r", "ACDE"},
      {"Del at the last position blanks it", "abcde", 5, kEnd + kLeft + kDel + "\r", "abcd"},
      {"Ctrl+End blanks to the end of the field", "ABCDE", 60, kRight + kRight + kCtrlEnd + "\r", "AB"},
      {"End on a full field goes behind it", "abcde", 5, kEnd + "X\r", "abcde"},
      {"End goes behind the last character that has room", "ab  e", 5, kEnd + "X\r", "abX e"},
      {"End with one position filled", "a", 1, kEnd + "X\r", "a"},
      {"End on an empty field stays at 1", "", 5, kEnd + "X\r", "X"},
      {"Up and Down only place the cursor", "ABC", 60, kUp + Ext(qp::scan::kDown) + "X\r", "XBC"},
  };
  for (const EditCase& c : cases) {
    qp::Console console(c.keys + "!");
    qc::ShortString<255> text = Text(c.start);
    const qc::ShortString<255> before = text;
    EditField(console, colours, 18, 5, text, static_cast<uint8_t>(c.width));
    EXPECT_EQ(text.str(), c.result) << c.name;
    EXPECT_EQ(console.ReadKey(), '!') << c.name << ": the edit ends at its Enter or Escape";
    if (c.keys.back() == '\x1b') {
      EXPECT_EQ(0, std::memcmp(&text, &before, sizeof text)) << c.name << ": Escape restores every byte";
    } else {
      for (size_t i = text.size(); i < sizeof text.chars; ++i) {
        ASSERT_EQ(text.chars[i], 0) << c.name << ": byte " << i << " behind the text";
      }
    }
  }
}

// Keys from a script, with a look at the screen before the first one.
class PeekingKeys : public qp::KeySource {
 public:
  PeekingKeys(std::string keys, std::function<void()> peek) : keys_(std::move(keys)), peek_(std::move(peek)) {}
  std::optional<uint8_t> NextKey() override {
    if (next_ == 0 && peek_) peek_();
    if (next_ >= keys_.size()) return std::nullopt;
    return static_cast<uint8_t>(keys_[next_++]);
  }

 private:
  std::string keys_;
  std::function<void()> peek_;
  size_t next_ = 0;
};

TEST_F(FieldEditTest, OpensInEditColoursAndEndsInNormalColours) {
  qp::Console* seen = nullptr;
  std::string row_while_editing;
  uint8_t field_attribute = 0;
  uint8_t behind_attribute = 0;
  int cursor_column = 0;
  auto peek = [&] {
    row_while_editing = seen->RowText(3);
    field_attribute = seen->CellAt(28, 3).attribute;
    behind_attribute = seen->CellAt(29, 3).attribute;
    cursor_column = seen->CursorColumn();
  };
  qp::Console console(std::make_unique<PeekingKeys>(kEnd + "XY\r", peek), nullptr);
  seen = &console;
  console.Window(1, 3, 80, 25);
  console.TextColour(14);
  ShowPromptLabel(console, "TRAP: ");
  qc::ShortString<255> text = Text("C:\\T");
  EditFieldHere(console, colours, text, 22);

  EXPECT_EQ(row_while_editing, "TRAP: C:\\T");
  EXPECT_EQ(field_attribute, 0x1F) << "the field's last cell, white on blue";
  EXPECT_EQ(behind_attribute, 0x07);
  EXPECT_EQ(cursor_column, 7) << "the cursor opens on the first character";

  EXPECT_EQ(text.str(), "C:\\TXY");
  EXPECT_EQ(console.RowText(3), "TRAP: C:\\TXY");
  EXPECT_EQ(console.CellAt(7, 3).attribute, 0x0B);
  EXPECT_EQ(console.CellAt(28, 3).attribute, 0x0B) << "the whole field in the finished colours";
  EXPECT_EQ(console.CellAt(1, 3).attribute, 0x09);
  EXPECT_EQ(console.WhereX(), 7) << "EditFieldHere leaves the cursor at the field's start";
  EXPECT_EQ(console.WhereY(), 1);
  EXPECT_EQ(console.Attribute(), 0x09) << "the label's colour comes back";
}

TEST_F(FieldEditTest, ScreenFollowsTheEdits) {
  struct Step {
    const char* name;
    std::string start;
    std::string keys;
    std::string shown;
  } steps[] = {
      {"first key blanks the shown default", "LONG", "ab\r", "ab"},
      {"backspace shows the gap", "ABCDE", kRight + kRight + kRight + "\b\r", "AB DE"},
      {"insert redraws the pushed part", "abcde", kRight + kIns + "X\r", "aXbcd"},
      {"Del redraws from the cursor", "abcde", kDel + "\r", "bcde"},
  };
  for (const Step& s : steps) {
    std::string shown;
    qp::Console* seen = nullptr;
    std::string keys = s.keys;
    keys.pop_back();  // look at the screen before Enter redraws the field
    qp::Console console(std::make_unique<PeekingKeys>(keys, nullptr), nullptr);
    seen = &console;
    qc::ShortString<255> text = Text(s.start);
    try {
      EditField(console, colours, 1, 1, text, 5);
    } catch (const std::exception&) {
      shown = seen->RowText(1);  // the keys ran out mid-edit: the field as it stood
    }
    EXPECT_EQ(shown, s.shown) << s.name;
  }
}

TEST_F(FieldEditTest, ALongDefaultIsShownInFull) {
  qc::ShortString<255> text = Text("C:\\A\\VERY\\LONG\\PATH");
  std::string shown;
  qp::Console* seen = nullptr;
  qp::Console console(std::make_unique<PeekingKeys>("\r", [&] { shown = seen->RowText(1); }), nullptr);
  seen = &console;
  EditField(console, colours, 3, 1, text, 8);
  EXPECT_EQ(shown, "  C:\\A\\VERY\\LONG\\PATH");
  EXPECT_EQ(text.str(), "C:\\A\\VER");
  EXPECT_EQ(console.RowText(1), "  C:\\A\\VER") << "what the long default drew beyond the field is gone";
}

}  // namespace
}  // namespace qi
