#include "platform/console.h"

#include <algorithm>

#include "platform/colours.h"
#include "platform/doserror.h"

namespace qp {

namespace {

class ScriptedKeySource : public KeySource {
 public:
  explicit ScriptedKeySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<uint8_t> NextKey() override {
    if (next_ >= bytes_.size()) return std::nullopt;
    return static_cast<uint8_t>(bytes_[next_++]);
  }

 private:
  std::string bytes_;
  size_t next_ = 0;
};

constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;

}  // namespace

namespace {

// A cell in the fresh screen's light grey on black is the terminal's own
// colours: a reset, so the scrollback reads as the shell's other lines.
std::string EscapeOfAttribute(uint8_t attribute) {
  return attribute == kDefaultAttribute ? std::string(kAnsiReset) : AnsiEscapeOfAttribute(attribute);
}

std::string ColouredRow(const Console& console, int row, size_t length) {
  std::string out;
  uint8_t shown = kDefaultAttribute;
  for (size_t index = 0; index < length; ++index) {
    Cell cell = console.CellAt(static_cast<int>(index) + 1, row);
    if (cell.attribute != shown) {
      out += EscapeOfAttribute(cell.attribute);
      shown = cell.attribute;
    }
    AppendUtf8(out, UnicodeOfCp437(cell.byte));
  }
  if (shown != kDefaultAttribute) out += kAnsiReset;
  return out;
}

}  // namespace

std::string ScreenTranscript(const Console& console, bool colour) {
  int last_row = kScreenRows;
  while (last_row > 0 && console.RowText(last_row).empty()) --last_row;
  std::string out;
  for (int row = 1; row <= last_row; ++row) {
    out += colour ? ColouredRow(console, row, console.RowText(row).size()) : console.RowUtf8(row);
    out += '\n';
  }
  return out;
}

std::unique_ptr<KeySource> ScriptedKeys(std::string bytes) {
  return std::make_unique<ScriptedKeySource>(std::move(bytes));
}

Console::Console(std::unique_ptr<KeySource> keys, std::unique_ptr<Display> display)
    : keys_(std::move(keys)), display_(std::move(display)) {
  if (!keys_) keys_ = ScriptedKeys({});
  if (!display_) display_ = std::make_unique<Display>();
}

Console::Console(std::string scripted_keys) : Console(ScriptedKeys(std::move(scripted_keys)), nullptr) {}

Console::~Console() {
  // A destructor must not throw; a display that fails while closing has
  // nothing left to tell anyone.
  try {
    if (pending_[cursor_row_ - 1]) display_->RowDone(*this, cursor_row_);
    display_->Close(*this);
  } catch (...) {
  }
}

void Console::TextColour(int colour) {
  uint8_t blink = colour > 15 ? 0x80 : 0x00;
  attribute_ = static_cast<uint8_t>((attribute_ & 0x70) | (colour & 0x0F) | blink);
}

void Console::TextBackground(int colour) {
  attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void Console::Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  MoveCursorTo(left_, top_);
  Changed();
}

void Console::GotoXY(int column, int row) {
  int screen_column = left_ + column - 1;
  int screen_row = top_ + row - 1;
  if (column < 1 || row < 1 || screen_column > right_ || screen_row > bottom_) return;
  MoveCursorTo(screen_column, screen_row);
  Changed();
}

void Console::ClrScr() {
  if (pending_[cursor_row_ - 1]) display_->RowDone(*this, cursor_row_);
  for (int row = top_; row <= bottom_; ++row) {
    FillWindowRow(row, left_);
    pending_[row - 1] = false;
  }
  cursor_column_ = left_;
  cursor_row_ = top_;
  Changed();
}

void Console::ClrEol() {
  FillWindowRow(cursor_row_, cursor_column_);
  Changed();
}

void Console::Write(std::string_view bytes) {
  for (char byte : bytes) PutGlyph(static_cast<uint8_t>(byte));
  Changed();
}

void Console::Write(uint8_t byte) {
  PutGlyph(byte);
  Changed();
}

void Console::WriteLine(std::string_view bytes) {
  for (char byte : bytes) PutGlyph(static_cast<uint8_t>(byte));
  LineEnd();
}

void Console::LineEnd() {
  // A line end always finishes its row, also an empty one: the plain
  // transcript keeps the empty lines that space the screen out.
  display_->RowDone(*this, cursor_row_);
  pending_[cursor_row_ - 1] = false;
  cursor_column_ = left_;
  NextRow();
  Changed();
}

void Console::Bell() { display_->Bell(); }

uint8_t Console::ReadKey() {
  Changed();
  std::optional<uint8_t> key = keys_->NextKey();
  if (!key) throw SetupError("The input ended while a key was awaited.", 1);
  return *key;
}

void Console::Suspend() { display_->Suspend(); }

void Console::Resume() {
  display_->Resume(*this);
  Changed();
}

Cell Console::CellAt(int column, int row) const {
  if (column < 1 || row < 1 || column > kScreenColumns || row > kScreenRows) return Cell{};
  return cells_[row - 1][column - 1];
}

std::string Console::RowBytes(int row) const {
  std::string bytes;
  if (row < 1 || row > kScreenRows) return bytes;
  for (const Cell& cell : cells_[row - 1]) bytes.push_back(static_cast<char>(cell.byte));
  return bytes;
}

std::string Console::RowText(int row) const {
  std::string bytes = RowBytes(row);
  size_t end = bytes.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : bytes.substr(0, end + 1);
}

std::string Console::RowUtf8(int row) const { return Utf8OfCp437(RowText(row)); }

void Console::PutGlyph(uint8_t byte) {
  switch (byte) {
    case kBell:
      display_->Bell();
      return;
    case kBackspace:
      if (cursor_column_ > left_) --cursor_column_;
      return;
    case kLineFeed:
      if (pending_[cursor_row_ - 1]) display_->RowDone(*this, cursor_row_);
      pending_[cursor_row_ - 1] = false;
      NextRow();
      return;
    case kCarriageReturn:
      cursor_column_ = left_;
      return;
    default:
      break;
  }
  cells_[cursor_row_ - 1][cursor_column_ - 1] = Cell{byte, attribute_};
  pending_[cursor_row_ - 1] = true;
  if (cursor_column_ < right_) {
    ++cursor_column_;
    return;
  }
  // Writing into the window's last column wraps at once, as the PC console does.
  display_->RowDone(*this, cursor_row_);
  pending_[cursor_row_ - 1] = false;
  cursor_column_ = left_;
  NextRow();
}

void Console::NextRow() {
  if (cursor_row_ < bottom_) {
    ++cursor_row_;
  } else {
    ScrollWindowUp();
  }
}

void Console::MoveCursorTo(int screen_column, int screen_row) {
  if (screen_row != cursor_row_ && pending_[cursor_row_ - 1]) {
    display_->RowDone(*this, cursor_row_);
    pending_[cursor_row_ - 1] = false;
  }
  cursor_column_ = screen_column;
  cursor_row_ = screen_row;
}

void Console::ScrollWindowUp() {
  for (int row = top_; row < bottom_; ++row) {
    std::copy(cells_[row].begin() + (left_ - 1), cells_[row].begin() + right_, cells_[row - 1].begin() + (left_ - 1));
    pending_[row - 1] = pending_[row];
  }
  FillWindowRow(bottom_, left_);
  pending_[bottom_ - 1] = false;
}

void Console::FillWindowRow(int screen_row, int from_column) {
  for (int column = from_column; column <= right_; ++column) {
    cells_[screen_row - 1][column - 1] = Cell{' ', attribute_};
  }
}

void Console::Changed() { display_->Changed(*this); }

}  // namespace qp
