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

// CP437 as the PC shows it: 0x00-0x1F are glyphs too (the board's screens use
// 16 and 17 as arrows), 0 shows as a blank, 127 is the house.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

char32_t UnicodeOfCp437(uint8_t byte) { return kCp437[byte]; }

std::optional<uint8_t> Cp437OfUnicode(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<uint8_t>(character);
  for (int byte = 0x7F; byte < 0x100; ++byte) {
    if (kCp437[byte] == character) return static_cast<uint8_t>(byte);
  }
  for (int byte = 1; byte < 0x20; ++byte) {
    if (kCp437[byte] == character) return static_cast<uint8_t>(byte);
  }
  return std::nullopt;
}

std::string Utf8OfCp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) AppendUtf8(out, kCp437[static_cast<uint8_t>(byte)]);
  return out;
}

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
    AppendUtf8(out, kCp437[cell.byte]);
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
