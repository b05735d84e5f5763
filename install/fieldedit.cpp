#include "install/fieldedit.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "install/prompts.h"

namespace qi {

namespace {

constexpr uint8_t kEscape = 27;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kFirstPrintable = 32;

// One edit in progress. Positions are 1-based, as the operator counts them;
// the index may stand one behind the field (width + 1).
struct FieldEdit {
  qp::Console& console;
  int column;
  int row;
  qc::ShortString<255>& text;
  int width;
  int index = 1;
  bool insert_mode = false;

  uint8_t& At(int position) { return text.chars[position - 1]; }

  void PlaceCursor() { console.GotoXY(column + index - 1, row); }

  void WriteAt(int position, std::string_view bytes) {
    console.GotoXY(column + position - 1, row);
    console.Write(bytes);
  }

  // Positions from..width of the text, as they stand.
  std::string Span(int from) {
    std::string bytes;
    for (int position = from; position <= width; ++position) bytes.push_back(static_cast<char>(At(position)));
    return bytes;
  }

  void Blank(int from) {
    for (int position = from; position <= width; ++position) At(position) = ' ';
    WriteAt(from, std::string(width - from + 1 > 0 ? width - from + 1 : 0, ' '));
  }

  static bool IsDelimiter(uint8_t byte) { return byte == ' ' || byte == '.' || byte == '\\'; }
  bool IsWordStart(int position) { return !IsDelimiter(At(position)) && IsDelimiter(At(position - 1)); }

  void Open(uint8_t attribute) {
    console.GotoXY(column, row);
    console.SetAttribute(attribute);
    console.Write(std::string(width, ' '));
    for (int position = text.length + 1; position <= width; ++position) At(position) = ' ';
    console.GotoXY(column, row);
    console.Write(text.str());
    PlaceCursor();
  }

  void TypeKey(uint8_t key) {
    if (index > width) return;
    if (insert_mode && index < width) {
      for (int position = width; position > index; --position) At(position) = At(position - 1);
      WriteAt(index + 1, Span(index + 1));
    }
    At(index) = key;
    WriteAt(index, std::string(1, static_cast<char>(key)));
    ++index;
  }

  void Backspace() {
    if (index <= 1) return;
    --index;
    At(index) = ' ';
    WriteAt(index, " ");
  }

  void End() {
    int last = 0;
    for (int position = 1; position <= width - 1; ++position) {
      if (At(position) != ' ') last = position;
    }
    index = At(last + 1) == ' ' ? last + 1 : width + 1;
  }

  void Delete() {
    if (index > width) return;
    for (int position = index; position < width; ++position) At(position) = At(position + 1);
    At(width) = ' ';
    WriteAt(index, Span(index));
  }

  void WordLeft() {
    if (index <= 1) return;
    int position = index - 1;
    while (position > 1 && !IsWordStart(position)) --position;
    index = position;
  }

  void WordRight() {
    if (index > width) return;
    int position = index + 1;
    while (position <= width && !IsWordStart(position)) ++position;
    index = position;
  }

  void ExtendedKey(uint8_t scan_code) {
    switch (scan_code) {
      case qp::scan::kHome: index = 1; break;
      case qp::scan::kLeft: if (index > 1) --index; break;
      case qp::scan::kRight: if (index < width + 1) ++index; break;
      case qp::scan::kEnd: End(); break;
      case qp::scan::kInsert: insert_mode = !insert_mode; break;
      case qp::scan::kDelete: Delete(); break;
      case qp::scan::kCtrlLeft: WordLeft(); break;
      case qp::scan::kCtrlRight: WordRight(); break;
      case qp::scan::kCtrlEnd: if (index <= width) Blank(index); break;
      default: break;  // Up, Down, function keys: only the cursor is placed
    }
  }

  // The text up to its last non-blank character within the field. The bytes
  // behind it become zero again, as every stored text has them, so that the
  // field can go into a record whole.
  void Finish() {
    int length = 0;
    for (int position = 1; position <= width; ++position) {
      if (At(position) != ' ') length = position;
    }
    text.length = static_cast<uint8_t>(length);
    std::memset(text.chars + length, 0, sizeof text.chars - length);
  }

  // Reads keys until Enter or Escape.
  void Run(const qc::ShortString<255>& incoming) {
    bool first_key = true;
    for (;;) {
      uint8_t key = console.ReadKey();
      if (first_key && key >= kFirstPrintable) {
        Blank(1);
        console.GotoXY(column, row);
      }
      first_key = false;
      if (key == 0) {
        ExtendedKey(console.ReadKey());
        PlaceCursor();
        continue;
      }
      if (key == kEscape) {
        text = incoming;
        return;
      }
      if (key == kEnter) {
        Finish();
        return;
      }
      if (key == kBackspace) {
        Backspace();
        PlaceCursor();
      } else if (key >= kFirstPrintable) {
        TypeKey(key);
        PlaceCursor();
      }
    }
  }
};

}  // namespace

void EditField(qp::Console& console, const FieldColourSet& colours, uint8_t column, uint8_t row,
               qc::ShortString<255>& text, uint8_t width) {
  const uint8_t saved_attribute = console.Attribute();
  const int saved_x = console.WhereX();
  const int saved_y = console.WhereY();
  const qc::ShortString<255> incoming = text;

  // A text longer than the field is drawn in full when the field opens; the
  // closing blanks cover all of it, or its tail would stay on screen beside
  // the shorter answer.
  const size_t drawn = std::max<size_t>(width, text.size());

  FieldEdit edit{console, column, row, text, width};
  edit.Open(static_cast<uint8_t>(colours.EditForeground + 16 * colours.EditBackground));
  edit.Run(incoming);

  console.GotoXY(column, row);
  console.SetAttribute(static_cast<uint8_t>(colours.NormalForeground + 16 * colours.NormalBackground));
  console.Write(std::string(drawn, ' '));
  console.GotoXY(column, row);
  console.Write(text.str());
  console.GotoXY(saved_x, saved_y);
  console.SetAttribute(saved_attribute);
}

void EditFieldHere(qp::Console& console, const FieldColourSet& colours, qc::ShortString<255>& text, uint8_t width) {
  EditField(console, colours, static_cast<uint8_t>(console.WhereX()), static_cast<uint8_t>(console.WhereY()), text,
            width);
}

}  // namespace qi
