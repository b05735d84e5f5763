#pragma once
// The text console: an 80 x 25 screen of (CP437 byte, attribute) cells with
// the current attribute, a text window, a cursor and the keyboard.
//
// The screen model here is the single truth of what the operator sees; a
// Display only mirrors it (ncurses on a terminal, plain rows when not), and
// the tests read it directly. Keys arrive as DOS key codes: one byte per
// ReadKey, an extended key as 0 and then its scan code on the next call.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp437.h"  // the screen's bytes are CP437

namespace qp {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Light grey on black, the attribute of a fresh screen.
constexpr uint8_t kDefaultAttribute = 0x07;

// DOS scan codes of the extended keys (delivered after a 0).
namespace scan {
constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPageUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPageDown = 81;
constexpr uint8_t kInsert = 82;
constexpr uint8_t kDelete = 83;
constexpr uint8_t kCtrlLeft = 115;
constexpr uint8_t kCtrlRight = 116;
constexpr uint8_t kCtrlEnd = 117;
constexpr uint8_t kF11 = 133;
constexpr uint8_t kF12 = 134;
}  // namespace scan

struct Cell {
  uint8_t byte = ' ';
  uint8_t attribute = kDefaultAttribute;
};

class Console;

// Where keys come from. NextKey gives the next DOS key code byte, or nothing
// at the end of input.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::optional<uint8_t> NextKey() = 0;
};

// Where the screen model is shown. Every hook has an empty default, so a
// test can use the bare Display.
class Display {
 public:
  virtual ~Display() = default;
  // The model changed (cells, cursor or attribute); a terminal redraws.
  virtual void Changed(const Console&) {}
  // The cursor left screen row `row` (1-based) after something was put on
  // it; the plain transcript prints the row here.
  virtual void RowDone(const Console&, int /*row*/) {}
  virtual void Bell() {}
  // The terminal is handed to another program, and taken back.
  virtual void Suspend() {}
  virtual void Resume(const Console&) {}
  // End of the run, after RowDone for the cursor's row if it held anything
  // not reported yet.
  virtual void Close(const Console&) {}
};

// Keys from a fixed byte string, for tests. Running out is the end of input.
std::unique_ptr<KeySource> ScriptedKeys(std::string bytes);

class Console {
 public:
  Console(std::unique_ptr<KeySource> keys, std::unique_ptr<Display> display);
  // A console with a scripted key source and no display, for tests.
  explicit Console(std::string scripted_keys = {});
  ~Console();  // closes the display (the plain transcript prints the last row)
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Colours. A foreground above 15 uses its low four bits and blinks; a
  // background keeps its low three bits.
  void TextColour(int colour);
  void TextBackground(int colour);
  uint8_t Attribute() const { return attribute_; }
  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }

  // The text window in screen coordinates (1-based, inclusive). An invalid
  // window is ignored; a valid one puts the cursor at its top left.
  void Window(int left, int top, int right, int bottom);
  int WindowWidth() const { return right_ - left_ + 1; }

  // Cursor, relative to the window, 1-based. A position outside the window
  // is ignored.
  void GotoXY(int column, int row);
  int WhereX() const { return cursor_column_ - left_ + 1; }
  int WhereY() const { return cursor_row_ - top_ + 1; }

  // Clear the window with the current attribute and home the cursor.
  void ClrScr();
  // Blanks in the current attribute from the cursor to the window's right edge.
  void ClrEol();

  // CP437 bytes at the cursor in the current attribute, wrapping at the
  // window's right edge and scrolling inside the window. 7 rings the bell
  // (no cell), 8 steps back, 10 goes down a row, 13 to the window's left edge.
  void Write(std::string_view bytes);
  void Write(uint8_t byte);
  void WriteLine(std::string_view bytes);
  // Carriage return and line feed: the start of the next row, scrolling at
  // the window's last row.
  void LineEnd();
  void Bell();

  // The next key byte; the end of input stops the run with
  // SetupError(..., 1).
  uint8_t ReadKey();

  // Hand the terminal to a child program and take it back (redraws).
  void Suspend();
  void Resume();

  // What the screen shows, in screen coordinates (1-based).
  Cell CellAt(int column, int row) const;
  std::string RowBytes(int row) const;     // all 80 CP437 bytes
  std::string RowText(int row) const;      // CP437 bytes, trailing blanks dropped
  std::string RowUtf8(int row) const;      // RowText as UTF-8
  int CursorColumn() const { return cursor_column_; }  // screen coordinates
  int CursorRow() const { return cursor_row_; }

 private:
  void PutGlyph(uint8_t byte);
  void NextRow();
  void MoveCursorTo(int screen_column, int screen_row);
  void ScrollWindowUp();
  void FillWindowRow(int screen_row, int from_column);
  void Changed();

  std::unique_ptr<KeySource> keys_;
  std::unique_ptr<Display> display_;
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
  std::array<bool, kScreenRows> pending_{};  // row holds output not yet reported done
  uint8_t attribute_ = kDefaultAttribute;
  int left_ = 1, top_ = 1, right_ = kScreenColumns, bottom_ = kScreenRows;
  int cursor_column_ = 1, cursor_row_ = 1;
};

// The console of this process: ncurses when standard input and output are
// both terminals; when only standard input is, ncurses on /dev/tty and the
// plain transcript on standard output; plain text otherwise. A terminal
// that cannot place the cursor (TERM=dumb) or is smaller than 80 x 25 stops
// with SetupError(..., 1); one made smaller during the run shows a line
// that says so until it is large enough again. The terminal is restored
// when the console ends, also on SIGINT or SIGTERM.
std::unique_ptr<Console> OpenConsole();

// The screen as lines for the terminal's scrollback, once the drawn screen is
// gone: every row as UTF-8 without its trailing blanks, and no empty rows
// after the last one that holds text. With `colour`, each run of cells in an
// attribute other than light grey on black starts with its escape sequence,
// and a coloured row ends with a reset, so nothing bleeds into the shell.
std::string ScreenTranscript(const Console& console, bool colour);

}  // namespace qp
