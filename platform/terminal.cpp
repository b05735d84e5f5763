#include "platform/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/colours.h"
#include "platform/doserror.h"

namespace qp {

namespace {

// ---------------------------------------------------------------- plain mode

class StdinKeySource : public KeySource {
 public:
  std::optional<uint8_t> NextKey() override {
    unsigned char byte = 0;
    for (;;) {
      ssize_t got = ::read(STDIN_FILENO, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && errno == EINTR) continue;
      return std::nullopt;
    }
  }
};

class PlainDisplay : public Display {
 public:
  PlainDisplay(std::ostream& out, bool ring_bell, bool hold) : out_(out), ring_bell_(ring_bell), hold_(hold) {}

  void RowDone(const Console& console, int row) override {
    held_ += console.RowUtf8(row);
    held_ += '\n';
    if (!hold_) Flush();
  }
  void Bell() override {
    if (!ring_bell_) return;
    out_ << '\a';
    out_.flush();
  }
  void Suspend() override { Flush(); }
  void Close(const Console&) override { Flush(); }

 private:
  void Flush() {
    out_ << held_;
    out_.flush();
    held_.clear();
  }

  std::ostream& out_;
  bool ring_bell_;
  bool hold_;
  std::string held_;
};

// ------------------------------------------------------------- ncurses mode

// Codes of our own for the Ctrl combinations that terminfo often lacks;
// far above anything ncurses hands out for its extended names.
constexpr int kOwnCtrlLeft = 0x7101;
constexpr int kOwnCtrlRight = 0x7102;
constexpr int kOwnCtrlEnd = 0x7103;

// Curses numbers its colours as ANSI does (red first), not in the PC's order.
constexpr short CursesColourOfPc(int pc_colour) { return static_cast<short>(AnsiDigitOfPc(pc_colour) - '0'); }
static_assert(CursesColourOfPc(1) == COLOR_BLUE && CursesColourOfPc(4) == COLOR_RED &&
              CursesColourOfPc(6) == COLOR_YELLOW && CursesColourOfPc(3) == COLOR_CYAN);

// The terminal modes as we found them, for the signal handler, which cannot
// reach the session object.
struct termios g_saved_modes;
bool g_have_saved_modes = false;
volatile sig_atomic_t g_curses_active = 0;

void RestoreTerminalAndDie(int signal_number) {
  if (g_curses_active) endwin();
  if (g_have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// The terminal type as the environment names it, for the messages.
std::string TermName() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != 0 ? term : "(unset)";
}

bool HasCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

std::string TooSmallText(int columns, int lines) {
  return "The terminal is " + std::to_string(columns) + " x " + std::to_string(lines) +
         "; the screen needs at least 80 x 25.";
}

// How long the rest of an escape sequence may take to arrive. The first byte
// after the Escape comes from what ncurses has already read and pushed back,
// or not at all (ncurses has waited its escape delay then): a short wait
// tells a lone Escape from a sequence. Later bytes of a sequence may be a
// network packet behind.
constexpr int kFirstSequenceByteMs = 25;
constexpr int kNextSequenceByteMs = 100;

class CursesSession {
 public:
  // `out` is the terminal (standard output, or /dev/tty when standard output
  // is a file or a pipe); the session closes it when it is not stdout.
  explicit CursesSession(FILE* out) : out_(out) {
    if (tcgetattr(STDIN_FILENO, &g_saved_modes) == 0) g_have_saved_modes = true;
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    screen_ = newterm(nullptr, out_, stdin);
    if (screen_ == nullptr) {
      CloseOut();
      throw SetupError("The terminal type TERM=" + TermName() + " is not known here; set TERM to your terminal's type.",
                       1);
    }
    g_curses_active = 1;
    InstallSignalHandlers();
    // Without cursor addressing the field editor cannot show where it is,
    // nor what it has redrawn: refuse, before anything has been written,
    // rather than edit paths blind.
    if (!HasCapability("cup")) {
      End();
      CloseOut();
      throw SetupError("The terminal type TERM=" + TermName() +
                           " cannot place the cursor, which the installer's screen needs. Set TERM to your "
                           "terminal's type (for example TERM=vt100), or give the answers on standard input.",
                       1);
    }
    if (COLS < kScreenColumns || LINES < kScreenRows) {
      // As with a terminal that cannot place the cursor: the keys can come
      // from standard input instead. A line of its own, so that it reads
      // whole on the terminal that is too narrow.
      std::string text = TooSmallText(COLS, LINES) +
                         "\nMake the terminal larger, or give the answers on standard input.";
      End();
      CloseOut();
      throw SetupError(text, 1);
    }
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(150);
    curs_set(1);
    SetUpColours();
    DefineCommonKeys();
    DefineCtrlKeys();
  }
  ~CursesSession() {
    End();
    CloseOut();
  }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  void Draw(const Console& console) {
    last_drawn_ = &console;
    if (!active_ || too_small_) return;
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

  void Beep() {
    if (active_) beep();
  }

  // Leaving curses also leaves the terminal's alternate screen, which takes
  // the last screen with it: the operator would see neither "installed
  // successfully" nor the directory that could not be made. So the screen
  // is printed once more as ordinary lines, where the scrollback keeps it.
  void Close(const Console& console) {
    if (!active_) return;
    End();
    const std::string text = ScreenTranscript(console, colours_ && ColoursWanted(/*terminal=*/true));
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }

  void Suspend() {
    if (!active_) return;
    def_prog_mode();
    endwin();
    suspended_ = true;
  }

  void Resume(const Console& console) {
    if (!active_ || !suspended_) return;
    reset_prog_mode();
    suspended_ = false;
    clearok(curscr, TRUE);
    valid_ = false;
    Draw(console);
  }

  // One DOS key code byte; an extended key leaves its scan code pending.
  std::optional<uint8_t> NextKey() {
    if (pending_scan_) {
      uint8_t scan = *pending_scan_;
      pending_scan_.reset();
      return scan;
    }
    for (;;) {
      std::optional<TerminalKey> key = ReadTerminalKey(-1);
      if (!key) return std::nullopt;
      if (key->function && key->code == KEY_RESIZE) {
        Resized();
        continue;
      }
      if (!key->function && key->code == 27) {
        if (!LoneEscape()) continue;  // a sequence or Alt+key: one key, no effect
      }
      if (too_small_) continue;  // nothing to see: no key may change the answer unseen
      std::optional<int> code = key->function ? DosCodeOfFunctionKey(key->code)
                                              : DosCodeOfCharacter(static_cast<char32_t>(key->code));
      if (!code) continue;
      if (*code >= 0x100) {
        pending_scan_ = static_cast<uint8_t>(*code - 0x100);
        return 0;
      }
      return static_cast<uint8_t>(*code);
    }
  }

 private:
  struct TerminalKey {
    bool function = false;  // an ncurses key code (KEY_HOME ...), else a character
    int code = 0;
  };

  // The next key within `wait_ms` (-1: no limit); nothing at the end of the
  // input or when the time is up.
  std::optional<TerminalKey> ReadTerminalKey(int wait_ms) {
    wtimeout(stdscr, wait_ms);
    for (;;) {
      wint_t key = 0;
      errno = 0;  // a stale EINTR must not turn a hang-up into an endless loop
      int kind = wget_wch(stdscr, &key);
      if (kind == ERR) {
        if (wait_ms < 0 && errno == EINTR) continue;
        wtimeout(stdscr, -1);
        return std::nullopt;
      }
      wtimeout(stdscr, -1);
      return TerminalKey{kind == KEY_CODE_YES, static_cast<int>(key)};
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

  // ncurses has taken the new size (LINES, COLS). Below 80 x 25 the screen
  // gives way to one line that says so; once the terminal is large enough
  // again the model is drawn anew, and the field being edited with it.
  void Resized() {
    if (!active_) return;
    if (COLS < kScreenColumns || LINES < kScreenRows) {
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

  void CloseOut() {
    if (out_ != nullptr && out_ != stdout) std::fclose(out_);
    out_ = nullptr;
  }

  void End() {
    if (!active_) return;
    active_ = false;
    if (!suspended_) endwin();
    g_curses_active = 0;
    delscreen(screen_);
    if (g_have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
  }

  static void InstallSignalHandlers() {
    std::signal(SIGINT, RestoreTerminalAndDie);
    std::signal(SIGTERM, RestoreTerminalAndDie);
    std::signal(SIGHUP, RestoreTerminalAndDie);
  }

  void SetUpColours() {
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

  int PairOf(int fg, int bg) const { return 1 + (sixteen_ ? fg : (fg & 7)) * 8 + bg; }

  void DrawCell(int column, int row, Cell cell) {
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

  char32_t GlyphOf(uint8_t byte) const {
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

  // The sequences that the xterm, vt220, rxvt, linux console and screen/tmux
  // families send for the editing keys, in normal and in application mode.
  // A TERM that names another family than the terminal really is (tmux with
  // TERM=xterm-256color, many SSH clients) lists only some of them; these
  // keys mean the same in every family, so they are taught to ncurses
  // whatever TERM says.
  static void DefineCommonKeys() {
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
  static void DefineCtrlKeys() {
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

  static std::optional<int> DosCodeOfCharacter(char32_t key) {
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
  static std::optional<int> DosCodeOfFunctionKey(int key) {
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

  FILE* out_ = nullptr;
  SCREEN* screen_ = nullptr;
  const Console* last_drawn_ = nullptr;
  bool too_small_ = false;
  bool active_ = true;
  bool suspended_ = false;
  bool utf8_ = false;
  bool colours_ = false;
  bool sixteen_ = false;
  bool valid_ = false;
  Cell shown_[kScreenRows][kScreenColumns];
  std::optional<uint8_t> pending_scan_;
};

class CursesKeySource : public KeySource {
 public:
  explicit CursesKeySource(std::shared_ptr<CursesSession> session) : session_(std::move(session)) {}
  std::optional<uint8_t> NextKey() override { return session_->NextKey(); }

 private:
  std::shared_ptr<CursesSession> session_;
};

class CursesDisplay : public Display {
 public:
  explicit CursesDisplay(std::shared_ptr<CursesSession> session) : session_(std::move(session)) {}
  void Changed(const Console& console) override { session_->Draw(console); }
  void Bell() override { session_->Beep(); }
  void Suspend() override { session_->Suspend(); }
  void Resume(const Console& console) override { session_->Resume(console); }
  void Close(const Console& console) override { session_->Close(console); }

 private:
  std::shared_ptr<CursesSession> session_;
};

// Every hook to two displays: the terminal's screen and the transcript.
class BothDisplays : public Display {
 public:
  BothDisplays(std::unique_ptr<Display> first, std::unique_ptr<Display> second)
      : first_(std::move(first)), second_(std::move(second)) {}
  void Changed(const Console& console) override {
    first_->Changed(console);
    second_->Changed(console);
  }
  void RowDone(const Console& console, int row) override {
    first_->RowDone(console, row);
    second_->RowDone(console, row);
  }
  void Bell() override {
    first_->Bell();
    second_->Bell();
  }
  void Suspend() override {
    first_->Suspend();
    second_->Suspend();
  }
  void Resume(const Console& console) override {
    first_->Resume(console);
    second_->Resume(console);
  }
  void Close(const Console& console) override {
    first_->Close(console);
    second_->Close(console);
  }

 private:
  std::unique_ptr<Display> first_;
  std::unique_ptr<Display> second_;
};

}  // namespace

std::unique_ptr<KeySource> StdinKeys() { return std::make_unique<StdinKeySource>(); }

std::unique_ptr<Display> PlainTextDisplay(std::ostream& out, bool ring_bell) {
  return std::make_unique<PlainDisplay>(out, ring_bell, false);
}

TerminalParts OpenTerminal(FILE* out) {
  auto session = std::make_shared<CursesSession>(out);
  return {std::make_unique<CursesKeySource>(session), std::make_unique<CursesDisplay>(session)};
}

std::unique_ptr<Display> TeeDisplay(std::unique_ptr<Display> first, std::unique_ptr<Display> second) {
  return std::make_unique<BothDisplays>(std::move(first), std::move(second));
}

std::unique_ptr<Console> OpenConsole() {
  const bool keyboard = isatty(STDIN_FILENO) != 0;
  const bool screen = isatty(STDOUT_FILENO) != 0;
  if (keyboard && screen) {
    TerminalParts parts = OpenTerminal(stdout);
    return std::make_unique<Console>(std::move(parts.keys), std::move(parts.display));
  }
  if (keyboard) {
    // `quarnell-install | tee install.log`: the operator still sits at the
    // terminal, so the screen goes there and standard output gets the plain
    // transcript that a piped run prints. The transcript is held until the
    // terminal is given back (at the end, or to install2.exe): tee copies it
    // onto the same terminal, and there it would write across the screen.
    if (FILE* tty = std::fopen("/dev/tty", "w")) {
      TerminalParts parts = OpenTerminal(tty);
      return std::make_unique<Console>(
          std::move(parts.keys),
          TeeDisplay(std::move(parts.display), std::make_unique<PlainDisplay>(std::cout, false, true)));
    }
  }
  return std::make_unique<Console>(StdinKeys(), PlainTextDisplay(std::cout, screen));
}

}  // namespace qp
