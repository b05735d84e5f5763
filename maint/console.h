#pragma once
// duskwork's console: whole lines on standard output in UTF-8, CP437 shown as
// Unicode. On a terminal the text colours are escape sequences; with NO_COLOR
// set, on a terminal that TERM calls dumb, or when the output is not a
// terminal (cron mails it), they are plain lines. The pack's progress line
// appears only on a terminal.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "maint/output.h"
#include "maint/screen.h"

namespace qm {

struct ConsoleMode {
  bool terminal = false;  // standard output is a terminal
  bool colour = false;    // show colours (a terminal, neither NO_COLOR nor TERM=dumb)
};

// The mode of this process's standard output.
ConsoleMode DetectConsoleMode();

class TerminalConsole : public LocalConsole {
 public:
  TerminalConsole(std::FILE* out, ConsoleMode mode) : out_(out), mode_(mode) {}
  ~TerminalConsole() override;  // ends an unfinished line and resets the colour
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Write(uint8_t c) override;
  void LineFeed() override;
  void Clear() override;
  void SetAttribute(uint8_t attr) override { attr_ = attr; }
  void DosCharOut(uint8_t c) override;

  // The PC glyph of any byte, control codes included, in the attribute.
  void Glyph(uint8_t c);
  uint8_t attribute() const { return attr_; }
  const ConsoleMode& mode() const { return mode_; }
  void Progress(std::string_view cp437);
  void EndProgress();

 private:
  void Put(std::string_view bytes);
  void Flush();
  std::FILE* out_;
  ConsoleMode mode_;
  uint8_t attr_ = 7;
  int shown_attr_ = -1;  // the colour the terminal holds; -1: its default
  bool line_open_ = false;
  bool progress_shown_ = false;
  size_t progress_width_ = 0;
};

// The maintenance steps' Screen on the console: a text colour keeps the
// background (0 for the whole run) and a line ends in CR LF through the
// output unit, as every line the board's unit writes.
class ConsoleScreen : public Screen {
 public:
  ConsoleScreen(OutputUnit& unit, TerminalConsole& console) : unit_(unit), console_(console) {}
  void TextColour(int colour) override;
  void Line(std::string_view cp437) override;
  void Progress(std::string_view cp437) override { console_.Progress(cp437); }
  void EndProgress() override { console_.EndProgress(); }

 private:
  OutputUnit& unit_;
  TerminalConsole& console_;
};

}  // namespace qm
