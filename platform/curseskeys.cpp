#include "platform/curseskeys.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cerrno>
#include <cstdint>

#include "platform/console.h"
#include "platform/stopsignals.h"

namespace qp {
namespace {

// Codes of our own for the Ctrl combinations that terminfo often lacks;
// far above anything ncurses hands out for its extended names.
constexpr int kOwnCtrlLeft = 0x7101;
constexpr int kOwnCtrlRight = 0x7102;
constexpr int kOwnCtrlEnd = 0x7103;

// How long the rest of an escape sequence may take to arrive. The first byte
// after the Escape comes from what ncurses has already read and pushed back,
// or not at all (ncurses has waited its escape delay then): a short wait
// tells a lone Escape from a sequence. Later bytes of a sequence may be a
// network packet behind.
constexpr int kFirstSequenceByteMs = 25;
constexpr int kNextSequenceByteMs = 100;

struct TerminalKey {
  bool function = false;  // an ncurses key code (KEY_HOME ...), else a character
  int code = 0;
};

// The next key within `wait_ms` (-1: no limit); nothing at the end of the
// input or when the time is up.
std::optional<TerminalKey> ReadTerminalKey(int wait_ms) {
  auto key_of = [](int kind, wint_t key) { return TerminalKey{kind == KEY_CODE_YES, static_cast<int>(key)}; };
  wint_t key = 0;
  if (wait_ms >= 0) {
    wtimeout(stdscr, wait_ms);
    const int kind = wget_wch(stdscr, &key);
    wtimeout(stdscr, -1);
    if (kind == ERR) return std::nullopt;
    return key_of(kind, key);
  }
  for (;;) {
    // What ncurses holds already, or what the terminal has ready; else a
    // wait that Ctrl-C, or a signal to stop, ends even when it lands just
    // before the wait: the program decides what to do.
    ThrowIfStopNoted();
    wtimeout(stdscr, 0);
    int kind = wget_wch(stdscr, &key);
    wtimeout(stdscr, -1);
    if (kind != ERR) return key_of(kind, key);
    if (!WaitForInput(STDIN_FILENO)) continue;  // a resize: ncurses reports it at the next look
    errno = 0;  // a stale EINTR must not turn a hang-up into an endless loop
    kind = wget_wch(stdscr, &key);  // something is there: this read does not wait, or sees the end
    if (kind != ERR) return key_of(kind, key);
    if (errno != EINTR) return std::nullopt;
  }
}

// CSI: parameter and intermediate bytes up to the final byte (0x40-0x7E).
// The linux console's F1-F5 are ESC [ [ and one letter.
void SkipControlSequence() {
  bool first = true;
  for (;;) {
    std::optional<TerminalKey> byte = ReadTerminalKey(kNextSequenceByteMs);
    if (!byte || byte->function) return;
    if (first && byte->code == '[') {
      ReadTerminalKey(kNextSequenceByteMs);
      return;
    }
    first = false;
    if (byte->code >= 0x40 && byte->code <= 0x7E) return;
    if (byte->code < 0x20 || byte->code > 0x3F) return;  // not part of a sequence after all
  }
}

// After an Escape that ncurses could not match: true when it was the
// Escape key alone. Otherwise the rest of the sequence, or the key that
// Alt was held with, is read whole and dropped, so that none of it is
// ever typed into a field.
bool LoneEscape() {
  std::optional<TerminalKey> next = ReadTerminalKey(kFirstSequenceByteMs);
  if (!next) return true;
  if (next->function) return false;  // Alt with a key that ncurses decoded
  if (next->code == '[') {
    SkipControlSequence();
  } else if (next->code == 'O') {
    ReadTerminalKey(kNextSequenceByteMs);  // SS3: one final byte
  }
  return false;
}

// The sequences that the xterm, vt220, rxvt, linux console and screen/tmux
// families send for the editing keys, in normal and in application mode.
// A TERM that names another family than the terminal really is (tmux with
// TERM=xterm-256color, many SSH clients) lists only some of them; these
// keys mean the same in every family, so they are taught to ncurses
// whatever TERM says.
void DefineCommonKeys() {
  struct Binding {
    const char* sequence;
    int code;
  };
  const Binding bindings[] = {
      {"\033[A", KEY_UP},    {"\033OA", KEY_UP},    {"\033[B", KEY_DOWN},  {"\033OB", KEY_DOWN},
      {"\033[C", KEY_RIGHT}, {"\033OC", KEY_RIGHT}, {"\033[D", KEY_LEFT},  {"\033OD", KEY_LEFT},
      {"\033[H", KEY_HOME},  {"\033OH", KEY_HOME},  {"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME},
      {"\033[F", KEY_END},   {"\033OF", KEY_END},   {"\033[4~", KEY_END},  {"\033[8~", KEY_END},
      {"\033[2~", KEY_IC},   {"\033[3~", KEY_DC},   {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
      {"\033OM", KEY_ENTER},  // the keypad's Enter in application mode
  };
  for (const Binding& binding : bindings) define_key(binding.sequence, binding.code);
}

// The Ctrl+arrow sequences of xterm and its followers, where terminfo does
// not name them already.
void DefineCtrlKeys() {
  struct Binding {
    const char* capability;
    const char* sequences[3];
    int code;
  };
  const Binding bindings[] = {
      {"kLFT5", {"\033[1;5D", "\033[5D", "\033Od"}, kOwnCtrlLeft},
      {"kRIT5", {"\033[1;5C", "\033[5C", "\033Oc"}, kOwnCtrlRight},
      {"kEND5", {"\033[1;5F", "\033[8^", "\033[4;5~"}, kOwnCtrlEnd},
  };
  for (const Binding& binding : bindings) {
    char* named = tigetstr(const_cast<char*>(binding.capability));
    if (named != nullptr && named != reinterpret_cast<char*>(-1)) define_key(named, binding.code);
    for (const char* sequence : binding.sequences) {
      if (key_defined(sequence) == 0) define_key(sequence, binding.code);
    }
  }
}

std::optional<int> DosCodeOfCharacter(char32_t key) {
  // A NUL (Ctrl+Space, Ctrl+@) is no key of the field: passed on as 0 it
  // would read as the prefix of an extended key and take the next key
  // typed for its scan code ("K" for Left, "G" for Home).
  if (key == 0) return std::nullopt;
  if (key == '\r' || key == '\n') return 13;
  if (key == 127 || key == 8) return 8;
  if (key < 32) return static_cast<int>(key);
  std::optional<uint8_t> byte = Cp437OfUnicode(key);
  if (!byte) return std::nullopt;
  return *byte;
}

// 0x100 + scan code for an extended key.
std::optional<int> DosCodeOfFunctionKey(int key) {
  auto extended = [](uint8_t scan_code) { return 0x100 + scan_code; };
  switch (key) {
    case KEY_ENTER: return 13;
    case KEY_BACKSPACE: return 8;
    case KEY_HOME:
    case KEY_FIND:  // vt220: the key above Insert, where others have Home
    case KEY_A1: return extended(scan::kHome);
    case KEY_SELECT:  // vt220: the key above Delete, where others have End
    case KEY_C1: return extended(scan::kEnd);
    case KEY_A3: return extended(scan::kPageUp);
    case KEY_C3: return extended(scan::kPageDown);
    case KEY_UP: return extended(scan::kUp);
    case KEY_PPAGE: return extended(scan::kPageUp);
    case KEY_LEFT: return extended(scan::kLeft);
    case KEY_RIGHT: return extended(scan::kRight);
    case KEY_END: return extended(scan::kEnd);
    case KEY_DOWN: return extended(scan::kDown);
    case KEY_NPAGE: return extended(scan::kPageDown);
    case KEY_IC: return extended(scan::kInsert);
    case KEY_DC: return extended(scan::kDelete);
    case kOwnCtrlLeft: return extended(scan::kCtrlLeft);
    case kOwnCtrlRight: return extended(scan::kCtrlRight);
    case kOwnCtrlEnd: return extended(scan::kCtrlEnd);
    case KEY_F(11): return extended(scan::kF11);
    case KEY_F(12): return extended(scan::kF12);
    default: break;
  }
  if (key >= KEY_F(1) && key <= KEY_F(10)) return extended(static_cast<uint8_t>(scan::kF1 + (key - KEY_F(1))));
  return std::nullopt;  // KEY_RESIZE and keys the PC keyboard does not have
}

}  // namespace

void TeachTerminalKeys() {
  DefineCommonKeys();
  DefineCtrlKeys();
}

std::optional<TerminalEvent> ReadTerminalEvent() {
  for (;;) {
    std::optional<TerminalKey> key = ReadTerminalKey(-1);
    if (!key) return std::nullopt;
    if (key->function && key->code == KEY_RESIZE) return TerminalEvent{true, 0};
    if (!key->function && key->code == 27) {
      if (!LoneEscape()) continue;  // a sequence or Alt+key: one key, no effect
    }
    std::optional<int> code =
        key->function ? DosCodeOfFunctionKey(key->code) : DosCodeOfCharacter(static_cast<char32_t>(key->code));
    if (code) return TerminalEvent{false, *code};
  }
}

}  // namespace qp
