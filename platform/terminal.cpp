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
#include <iterator>
#include <iostream>
#include <string>

#include "platform/colours.h"
#include "platform/cursesscreen.h"
#include "platform/curseskeys.h"
#include "platform/doserror.h"
#include "platform/stopsignals.h"

namespace qp {

namespace {

// ---------------------------------------------------------------- plain mode

class StdinKeySource : public KeySource {
 public:
  std::optional<uint8_t> NextKey() override {
    unsigned char byte = 0;
    for (;;) {
      if (!WaitForInput(STDIN_FILENO)) continue;
      ssize_t got = ::read(STDIN_FILENO, &byte, 1);
      if (got == 1) return byte;
      if (got < 0 && errno == EINTR) continue;  // a stop signal is seen above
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

// The terminal while ncurses holds it: taken at the start, given back at
// the end, at a signal and while another program runs. It draws through its
// screen (platform/cursesscreen) and reads through the key decoder
// (platform/curseskeys); a change of size goes to the screen, and while the
// screen is too small to be seen no key counts.
class CursesSession {
 public:
  // `out` is the terminal (standard output, or /dev/tty when standard output
  // is a file or a pipe); the session closes it when it is not stdout.
  explicit CursesSession(FILE* out) : out_(out) {
    if (tcgetattr(STDIN_FILENO, &g_saved_modes) == 0) g_have_saved_modes = true;
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // What the program had set for the signals, before ncurses sets its own.
    for (size_t i = 0; i < std::size(kDyingSignals); ++i) sigaction(kDyingSignals[i], nullptr, &before_[i]);
    terminal_ = newterm(nullptr, out_, stdin);
    if (terminal_ == nullptr) {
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
    if (TooSmallForScreen(COLS, LINES)) {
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
    screen_.Start(utf8);
    TeachTerminalKeys();
  }
  ~CursesSession() {
    End();
    CloseOut();
  }
  CursesSession(const CursesSession&) = delete;
  CursesSession& operator=(const CursesSession&) = delete;

  void Draw(const Console& console) {
    if (active_) screen_.Draw(console);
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
    const std::string text = ScreenTranscript(console, screen_.Colours() && ColoursWanted(/*terminal=*/true));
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
    screen_.DrawAnew(console);
  }

  // One DOS key code byte; an extended key leaves its scan code pending.
  std::optional<uint8_t> NextKey() {
    if (pending_scan_) {
      uint8_t scan = *pending_scan_;
      pending_scan_.reset();
      return scan;
    }
    for (;;) {
      std::optional<TerminalEvent> event = ReadTerminalEvent();
      if (!event) return std::nullopt;
      if (event->resized) {
        if (active_) screen_.Resized();
        continue;
      }
      if (screen_.TooSmall()) continue;  // nothing to see: no key may change the answer unseen
      if (event->code >= 0x100) {
        pending_scan_ = static_cast<uint8_t>(event->code - 0x100);
        return 0;
      }
      return static_cast<uint8_t>(event->code);
    }
  }

 private:
  void CloseOut() {
    if (out_ != nullptr && out_ != stdout) std::fclose(out_);
    out_ = nullptr;
  }

  void End() {
    if (!active_) return;
    active_ = false;
    if (!suspended_) endwin();
    g_curses_active = 0;
    delscreen(terminal_);
    if (g_have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    for (int signal_number : kDyingSignals) {
      struct sigaction now {};
      if (sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == RestoreTerminalAndDie) {
        std::signal(signal_number, SIG_DFL);
      }
    }
  }

  // Only where the signal would end the program anyway: a program that
  // handles a signal itself (to take back what it made) or ignores it keeps
  // it so, and restores the terminal as its console ends.
  void InstallSignalHandlers() {
    for (size_t i = 0; i < std::size(kDyingSignals); ++i) {
      if (before_[i].sa_handler == SIG_DFL) {
        std::signal(kDyingSignals[i], RestoreTerminalAndDie);
      } else {
        sigaction(kDyingSignals[i], &before_[i], nullptr);
      }
    }
  }

  static constexpr int kDyingSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction before_[3] {};

  FILE* out_ = nullptr;
  SCREEN* terminal_ = nullptr;
  CursesScreen screen_;
  bool active_ = true;
  bool suspended_ = false;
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

bool KeysFromTerminal() { return isatty(STDIN_FILENO) != 0; }

std::unique_ptr<Console> OpenConsole() {
  const bool keyboard = KeysFromTerminal();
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
