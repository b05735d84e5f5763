#include "platform/cursesscreen.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cstdint>

#include "platform/colours.h"

namespace qp {
namespace {

// Curses numbers its colours as ANSI does (red first), not in the PC's order.
constexpr short CursesColourOfPc(int pc_colour) { return static_cast<short>(AnsiDigitOfPc(pc_colour) - '0'); }
static_assert(CursesColourOfPc(1) == COLOR_BLUE && CursesColourOfPc(4) == COLOR_RED &&
              CursesColourOfPc(6) == COLOR_YELLOW && CursesColourOfPc(3) == COLOR_CYAN);

}  // namespace

bool TooSmallForScreen(int columns, int lines) { return columns < kScreenColumns || lines < kScreenRows; }

std::string TooSmallText(int columns, int lines) {
  return "The terminal is " + std::to_string(columns) + " x " + std::to_string(lines) +
         "; the screen needs at least 80 x 25.";
}

void CursesScreen::Start(bool utf8) {
  utf8_ = utf8;
  if (!has_colors()) return;
  start_color();
  sixteen_ = COLORS >= 16 && COLOR_PAIRS >= 16 * 8 + 1;
  int foregrounds = sixteen_ ? 16 : 8;
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      short curses_fg = static_cast<short>(CursesColourOfPc(fg) + (fg >= 8 ? 8 : 0));
      init_pair(static_cast<short>(PairOf(fg, bg)), curses_fg, CursesColourOfPc(bg));
    }
  }
  colours_ = true;
}

void CursesScreen::Draw(const Console& console) {
  last_drawn_ = &console;
  if (too_small_) return;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      Cell cell = console.CellAt(column, row);
      Cell& shown = shown_[row - 1][column - 1];
      if (valid_ && shown.byte == cell.byte && shown.attribute == cell.attribute) continue;
      DrawCell(column, row, cell);
      shown = cell;
    }
  }
  valid_ = true;
  move(console.CursorRow() - 1, console.CursorColumn() - 1);
  refresh();
}

void CursesScreen::DrawAnew(const Console& console) {
  clearok(curscr, TRUE);
  valid_ = false;
  Draw(console);
}

void CursesScreen::Resized() {
  if (TooSmallForScreen(COLS, LINES)) {
    too_small_ = true;
    erase();
    const std::string text = TooSmallText(COLS, LINES);
    mvaddnstr(0, 0, text.c_str(), COLS);
    refresh();
    return;
  }
  too_small_ = false;
  erase();
  clearok(curscr, TRUE);
  valid_ = false;
  if (last_drawn_ != nullptr) Draw(*last_drawn_);
}

int CursesScreen::PairOf(int fg, int bg) const { return 1 + (sixteen_ ? fg : (fg & 7)) * 8 + bg; }

void CursesScreen::DrawCell(int column, int row, Cell cell) {
  int fg = cell.attribute & 0x0F;
  int bg = (cell.attribute >> 4) & 0x07;
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if (colours_) {
    pair = static_cast<short>(PairOf(fg, bg));
    if (!sixteen_ && fg >= 8) attributes |= A_BOLD;
  } else {
    if (fg >= 8) attributes |= A_BOLD;
    if (bg != 0) attributes |= A_REVERSE;
  }
  if (cell.attribute & 0x80) attributes |= A_BLINK;
  wchar_t glyph[2] = {static_cast<wchar_t>(GlyphOf(cell.byte)), L'\0'};
  cchar_t drawn;
  setcchar(&drawn, glyph, attributes, pair, nullptr);
  mvadd_wch(row - 1, column - 1, &drawn);
}

char32_t CursesScreen::GlyphOf(uint8_t byte) const {
  char32_t glyph = UnicodeOfCp437(byte);
  if (utf8_ || glyph < 0x80) return glyph;
  // A terminal without UTF-8 gets the nearest plain character.
  switch (byte) {
    case 196: return U'-';
    case 254: return U'#';
    case 16: return U'>';
    case 17: return U'<';
    default: return U'?';
  }
}

}  // namespace qp
