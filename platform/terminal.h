#pragma once
// The two ways the console reaches the operator.
//
// On a terminal: ncurses draws the screen model and decodes the keys into DOS
// key codes. Otherwise: standard input is read byte by byte, already in DOS
// key codes, and the screen becomes a plain UTF-8 transcript, one line per
// finished row, so that a piped run reads cleanly.

#include <memory>
#include <ostream>

#include "platform/console.h"

namespace qp {

// The raw bytes of standard input, one read(2) at a time so that nothing is
// buffered away from a child program that inherits the input.
std::unique_ptr<KeySource> StdinKeys();

// Finished rows as UTF-8 lines without trailing blanks. The bell is written
// as BEL only when ring_bell is set (the output is a terminal).
std::unique_ptr<Display> PlainTextDisplay(std::ostream& out, bool ring_bell);

// The ncurses session: a display and a key source that share the terminal.
// Throws SetupError(..., 1) when the terminal is smaller than 80 x 25.
struct TerminalParts {
  std::unique_ptr<KeySource> keys;
  std::unique_ptr<Display> display;
};
TerminalParts OpenTerminal();

}  // namespace qp
