#pragma once
// The two ways the console reaches the operator.
//
// On a terminal: ncurses draws the screen model and decodes the keys into DOS
// key codes. Otherwise: standard input is read byte by byte, already in DOS
// key codes, and the screen becomes a plain UTF-8 transcript, one line per
// finished row, so that a piped run reads cleanly. A keyboard with standard
// output going elsewhere gets both: the screen on /dev/tty, the transcript
// on standard output.

#include <cstdio>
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

// The ncurses session on the terminal that `out` writes to (keys from
// standard input): a display and a key source that share the terminal.
// Throws SetupError(..., 1), before anything is drawn, when TERM is not
// known, cannot place the cursor, or the terminal is smaller than 80 x 25.
// The session closes `out` at its end unless it is stdout.
struct TerminalParts {
  std::unique_ptr<KeySource> keys;
  std::unique_ptr<Display> display;
};
TerminalParts OpenTerminal(FILE* out);

// Whether the keys come from a terminal (a person at the keyboard), as
// OpenConsole decides it; otherwise they are the bytes of standard input.
bool KeysFromTerminal();

// Both displays get every hook, the first one first.
std::unique_ptr<Display> TeeDisplay(std::unique_ptr<Display> first, std::unique_ptr<Display> second);

}  // namespace qp
