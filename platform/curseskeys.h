#pragma once
// The terminal's keys as DOS key codes, read through ncurses once the
// terminal session has opened it. The editing keys are taught to ncurses
// whatever TERM says, and an escape sequence it does not know (or Alt with a
// key) is read whole and dropped, so that none of it is typed into a field.

#include <optional>

namespace qp {

// What the terminal sent: a key as a DOS key code (0x100 + the scan code
// for an extended key), or news that its size changed (ncurses has taken
// the new LINES and COLS).
struct TerminalEvent {
  bool resized = false;
  int code = 0;
};

// Teaches ncurses the sequences of the editing keys and the Ctrl
// combinations; once, after the terminal is open.
void TeachTerminalKeys();

// The next event; keys the PC keyboard does not have are skipped. Nothing at
// the end of the input.
std::optional<TerminalEvent> ReadTerminalEvent();

}  // namespace qp
