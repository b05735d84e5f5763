#include "maint/console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/colours.h"
#include "platform/console.h"
#include "platform/doserror.h"

namespace qm {

// A dumb terminal still moves back on a carriage return: it loses the
// colours but keeps the progress line.
ConsoleMode DetectConsoleMode() {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  return ConsoleMode{terminal, qp::ColoursWanted(terminal)};
}

TerminalConsole::~TerminalConsole() {
  try {
    EndProgress();
    if (line_open_) LineFeed();
    if (shown_attr_ >= 0) Put(qp::kAnsiReset);
    Flush();
  } catch (const std::exception&) {
    // The console is gone; nothing is left to tell.
  }
}

void TerminalConsole::Write(uint8_t c) {
  EndProgress();
  if (c == 13) return;  // lines end at the line feed
  if (c == 7) {
    if (mode_.terminal) Put("\a");
    return;
  }
  Glyph(c);
}

void TerminalConsole::Glyph(uint8_t c) {
  EndProgress();
  if (mode_.colour && shown_attr_ != attr_) {
    Put(qp::AnsiEscapeOfAttribute(attr_));
    shown_attr_ = attr_;
  }
  const char byte = static_cast<char>(c);
  Put(qp::Utf8OfCp437(std::string_view(&byte, 1)));
  line_open_ = true;
}

void TerminalConsole::LineFeed() {
  EndProgress();
  // Back to the terminal's colours before the line end, so a colour never
  // bleeds into the next line or into the shell after the run.
  if (shown_attr_ >= 0) {
    Put(qp::kAnsiReset);
    shown_attr_ = -1;
  }
  Put("\n");
  line_open_ = false;
  Flush();
}

void TerminalConsole::Clear() {
  // Only a coloured terminal is cleared: plain output is a transcript.
  if (mode_.colour) {
    Put("\x1b[2J\x1b[H");
    Flush();
  }
}

void TerminalConsole::DosCharOut(uint8_t c) {
  const char byte = static_cast<char>(c);
  Put(std::string_view(&byte, 1));
}

// The progress line is overwritten with blanks rather than erased with an
// escape sequence, so it is plain text under NO_COLOR too.
void TerminalConsole::Progress(std::string_view cp437) {
  if (!mode_.terminal) return;
  const size_t width = cp437.size();
  std::string line = "\r" + qp::Utf8OfCp437(cp437);
  if (progress_width_ > width) line += std::string(progress_width_ - width, ' ') + "\r" + qp::Utf8OfCp437(cp437);
  Put(line);
  progress_width_ = width;
  progress_shown_ = true;
  Flush();
}

void TerminalConsole::EndProgress() {
  if (!progress_shown_) return;
  progress_shown_ = false;
  Put("\r" + std::string(progress_width_, ' ') + "\r");
  progress_width_ = 0;
  Flush();
}

void TerminalConsole::Put(std::string_view bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
    qp::ThrowDos(qp::DosCodeFromErrno(errno), "write", "CON");
  }
}

void TerminalConsole::Flush() {
  if (std::fflush(out_) != 0) qp::ThrowDos(qp::DosCodeFromErrno(errno), "write", "CON");
}

void ConsoleScreen::TextColour(int colour) {
  console_.SetAttribute(static_cast<uint8_t>((console_.attribute() & 0x70) | (colour & 0x0F)));
}

void ConsoleScreen::Line(std::string_view cp437) {
  // The text itself goes straight to the console writer: a node character
  // such as ESC or a form feed in it is shown, never obeyed.
  for (char c : cp437) console_.Glyph(static_cast<uint8_t>(c));
  OutChar(unit_, 13);
  OutChar(unit_, 10);
}

}  // namespace qm
