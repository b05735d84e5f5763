#pragma once
// The console's screen on the terminal through ncurses, once the terminal
// session has opened it: the cells that changed since the last drawing, in
// the PC's colours where the terminal has them, and what a change of the
// terminal's size does to it.

#include <string>

#include "platform/console.h"

namespace qp {

// The terminal is below the screen's 80 x 25.
bool TooSmallForScreen(int columns, int lines);
// The line that says so.
std::string TooSmallText(int columns, int lines);

class CursesScreen {
 public:
  // The colour pairs and the glyphs the terminal can show (`utf8`: its
  // character set is UTF-8).
  void Start(bool utf8);

  // The cells of `console` that differ from what the terminal shows, and
  // the cursor. Nothing is drawn while the terminal is too small.
  void Draw(const Console& console);
  // All of `console` drawn anew: what the terminal shows is not ours (it was
  // given to another program meanwhile).
  void DrawAnew(const Console& console);

  // ncurses has taken the new size (LINES, COLS). Below 80 x 25 the screen
  // gives way to one line that says so; once the terminal is large enough
  // again the last model is drawn anew, and the field being edited with it.
  void Resized();
  // The operator cannot see the screen: no key may change an answer unseen.
  bool TooSmall() const { return too_small_; }

  // The terminal shows the PC's colours.
  bool Colours() const { return colours_; }

 private:
  int PairOf(int fg, int bg) const;
  void DrawCell(int column, int row, Cell cell);
  char32_t GlyphOf(uint8_t byte) const;

  const Console* last_drawn_ = nullptr;
  bool too_small_ = false;
  bool utf8_ = false;
  bool colours_ = false;
  bool sixteen_ = false;
  bool valid_ = false;  // shown_ is what the terminal shows
  Cell shown_[kScreenRows][kScreenColumns];
};

}  // namespace qp
