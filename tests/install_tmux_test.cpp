// quarnell-install in a real terminal: tmux runs it at 80 x 25, keys are
// typed as a person would, and the screen is read back with capture-pane.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTmux = "/usr/bin/tmux";

class TmuxSession {
 public:
  TmuxSession(const qt::Board& board, const std::string& command) : board_(board) {
    socket_ = board.Path("tmux.sock");
    // 80 x 25 with no status line. The pane stays after the program ends,
    // so that what it left behind can be read; the alternate screen is on,
    // as on the operator's terminal, which takes the drawn screen away at exit.
    board.WriteFile("tmux.conf", "set -g status off\nset -g remain-on-exit on\n");
    Tmux({"-f", board.Path("tmux.conf"), "new-session", "-d", "-x", "80", "-y", "25", command});
  }
  ~TmuxSession() { Tmux({"kill-server"}); }

  // Sets the window's size, as a person dragging the terminal's corner.
  void Resize(int columns, int rows) {
    Tmux({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }
  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "0"});
    Tmux(keys);
  }
  std::vector<std::string> Screen() {
    const std::string text = Tmux({"capture-pane", "-p", "-t", "0"}).out;
    std::vector<std::string> rows;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      rows.push_back(text.substr(start, end - start));
    }
    rows.resize(25);
    return rows;
  }
  // The screen with its colours as escape sequences.
  std::string ScreenWithColours() { return Tmux({"capture-pane", "-p", "-e", "-t", "0"}).out; }
  // The terminal's whole record, scrollback included, as one text.
  std::string History() { return Tmux({"capture-pane", "-p", "-S", "-", "-t", "0"}).out; }
  // Waits until the shell in the pane has written the program's exit
  // status after it ("exit=N"); the status (-1: the program did not end).
  int WaitForExit() {
    std::string history;
    for (int tries = 0; tries < 200; ++tries) {
      history = History();
      const size_t at = history.rfind("exit=");
      if (at != std::string::npos && at + 5 < history.size() &&
          std::isdigit(static_cast<unsigned char>(history[at + 5]))) {
        return std::stoi(history.substr(at + 5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the program did not end: " << history;
    return -1;
  }
  // Waits until the pane's program has ended: the signal that ended the
  // pane's shell as tmux tells it (0 when tmux could not tell: it marks a
  // pane dead as its terminal closes and does not always learn how the
  // process ended), and the terminal's record then. tmux's own "Pane is dead"
  // line can be lost to the program's last switch back from the alternate
  // screen, so it is asked instead. And at a pane's end tmux updates utmp
  // through a helper process, setting SIGCHLD aside meanwhile: a shell that
  // ends in that moment is never reaped and the pane never dies, so the
  // server is told to look for ended children again at every try (one that
  // has none takes no notice).
  struct Death {
    int signal = 0;
    std::string history;
  };
  Death WaitForDeath() {
    const std::string server = Tmux({"display-message", "-p", "#{pid}"}).out;
    const pid_t server_pid = static_cast<pid_t>(std::atol(server.c_str()));
    int polls_after_death = 0;
    for (int tries = 0; tries < 200; ++tries) {
      if (server_pid > 0) kill(server_pid, SIGCHLD);
      const std::string state =
          Tmux({"display-message", "-p", "-t", "0", "#{pane_dead}:#{pane_dead_signal}:#{pane_dead_status}"}).out;
      const size_t first = state.find(':'), second = state.find(':', first + 1);
      if (state.rfind("1:", 0) == 0 && second != std::string::npos) {
        // The shell ends by the signal, or reports it as 128 + N.
        const int signal = std::atoi(state.c_str() + first + 1), status = std::atoi(state.c_str() + second + 1);
        if (signal != 0) return {signal, History()};
        if (status > 128) return {status - 128, History()};
        if (++polls_after_death > 10) return {0, History()};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the pane did not end: " << History();
    return {0, History()};
  }
  // Waits until some row holds the text; the screen as it stands then.
  std::vector<std::string> WaitFor(const std::string& text) {
    std::vector<std::string> rows;
    for (int tries = 0; tries < 200; ++tries) {
      rows = Screen();
      for (const std::string& row : rows) {
        if (row.find(text) != std::string::npos) return rows;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "never shown: " << text;
    return rows;
  }

 private:
  qt::RunResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-S", socket_});
    qt::RunOptions options;
    options.args = std::move(args);
    options.timeout_seconds = 20;
    options.env = {{"TERM", "xterm-256color"}};
    return qt::RunProgram(kTmux, options);
  }
  const qt::Board& board_;
  std::string socket_;
};

// The shell command that runs the installer in the board's BBS directory,
// with `before` in front of the program (variables) and `after` behind it.
std::string InstallCommand(const qt::Board& board, const std::string& before = "", const std::string& after = "") {
  return "cd '" + board.Path("BBS") + "' && " + before + " QUARNELL_DRIVES='" + board.drives() +
         "' ASAN_OPTIONS=detect_leaks=0 '" + qt::ProgramPath("quarnell-install") + "'" + after + "; echo \"exit=$?\"";
}

bool Holds(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string WithoutTrailingBlanks(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// Enter at each of the questions from MENUS on, waiting for each to be shown.
void AcceptTheRestFromMenus(TmuxSession& session) {
  for (const char* label : {"MENUS", "TFILES", "AFILES", "TRAP", "TEMP", "SWAP", "QUEUE"}) {
    session.WaitFor(std::string(label) + " pathname: ");
    session.Keys({"Enter"});
  }
}

// The same keys under every TERM that an operator's terminal or tmux may
// carry, whatever the terminal (here tmux) really sends for them: the keys
// that the TERM's entry does not list, Alt with a letter and sequences that
// nobody decodes must not end the field or type anything into it, and a NUL
// (Ctrl+Space) must not take the key after it.
TEST(InstallInTmux, TheSameEditGivesTheSameAnswersUnderEveryTerm) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"tmux-256color", "xterm-256color", "screen", "vt220", "linux", "dumb"}) {
    SCOPED_TRACE(term);
    qt::Board board;
    board.MakeDirs("BBS");
    TmuxSession session(board, InstallCommand(board, std::string("TERM=") + term));
    if (std::string(term) == "dumb") {
      // No cursor addressing: refused before anything is written.
      EXPECT_EQ(session.WaitForExit(), 1);
      const std::string left = session.History();
      EXPECT_NE(left.find("TERM=dumb cannot place the cursor"), std::string::npos) << left;
      EXPECT_TRUE(fs::is_empty(board.Path("BBS")));
      continue;
    }
    session.WaitFor("GFILES pathname: ");
    // C:\BBS\GFILES\ -> rub out the backslash, add a 2, then from the start
    // seven to the right and a D inserted before the G; the rest changes nothing.
    session.Keys({"End", "BSpace", "2", "Home"});
    for (int step = 0; step < 7; ++step) session.Keys({"Right"});
    session.Keys({"IC", "C-Space", "D", "M-x", "C-Home", "F5", "PPage", "M-Left"});
    std::vector<std::string> screen = session.WaitFor("GFILES pathname: C:\\BBS\\DGFILES2");
    EXPECT_EQ(WithoutTrailingBlanks(screen[10]), "GFILES pathname: C:\\BBS\\DGFILES2");
    if (!Holds(screen, "GFILES pathname: C:\\BBS\\DGFILES2")) continue;
    session.Keys({"KPEnter"});  // ESC O M where the keypad is in application mode
    // A lone Escape is still Escape: the default comes back.
    session.WaitFor("MSGS pathname: ");
    session.Keys({"Z"});
    if (!Holds(session.WaitFor("MSGS pathname: Z"), "MSGS pathname: Z")) continue;
    session.Keys({"Escape"});
    AcceptTheRestFromMenus(session);

    EXPECT_EQ(session.WaitForExit(), 0) << session.History();
    EXPECT_TRUE(fs::is_directory(board.Path("BBS/DGFILES2")));
    EXPECT_TRUE(board.Exists("BBS/DGFILES2/USER.LST"));
    EXPECT_TRUE(fs::is_directory(board.Path("BBS/MSGS")));
    EXPECT_FALSE(board.Exists("BBS/Z"));
  }
}

// Standard output into tee: the screen is on the terminal, the log gets the
// plain transcript of a piped run, and none of it lands on the screen before
// the end.
TEST(InstallInTmux, OutputThroughTeeKeepsTheScreenAndLogsTheTranscript) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  qt::Board board;
  board.MakeDirs("BBS");
  TmuxSession session(board, InstallCommand(board, "", " | tee ../install.log"));
  std::vector<std::string> screen = session.WaitFor("GFILES pathname: ");
  EXPECT_EQ(WithoutTrailingBlanks(screen[10]), "GFILES pathname: C:\\BBS\\GFILES\\");
  session.Keys({"End", "BSpace", "X", "Enter"});
  session.WaitFor("MSGS pathname: ");
  EXPECT_EQ(session.Screen()[0].substr(0, 39), std::string(9, ' ') + "Quarnell v4.4c Install Utility");
  session.Keys({"Enter"});
  AcceptTheRestFromMenus(session);
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_TRUE(board.Exists("BBS/GFILESX/USER.LST"));

  qt::Board piped;
  piped.MakeDirs("BBS");
  qt::RunOptions options;
  options.cwd = "BBS";
  options.stdin_bytes = std::string("\0\x4f\x08X\r", 5) + std::string(8, '\r');  // End, Backspace, X, Enter ...
  const qt::RunResult run = piped.Run("quarnell-install", options);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(board.ReadFile("install.log"), run.out);
}

TEST(InstallInTmux, AResizeInMidFieldRedrawsAndKeepsTheText) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  qt::Board board;
  board.MakeDirs("BBS");
  TmuxSession session(board, InstallCommand(board));
  session.WaitFor("GFILES pathname: ");
  session.Keys({"End", "BSpace", "X"});
  session.WaitFor("GFILES pathname: C:\\BBS\\GFILESX");

  session.Resize(70, 20);
  std::vector<std::string> screen = session.WaitFor("The terminal is 70 x 20; the screen needs at least 80 x 25.");
  EXPECT_EQ(screen[1], "");
  session.Keys({"Y"});  // unseen: it must not change the answer
  session.Resize(100, 30);
  screen = session.WaitFor("GFILES pathname: C:\\BBS\\GFILESX");
  EXPECT_EQ(screen[0].substr(0, 39), std::string(9, ' ') + "Quarnell v4.4c Install Utility");
  session.Resize(80, 25);
  session.Keys({"Enter"});
  session.WaitFor("MSGS pathname: ");
  session.Keys({"Enter"});
  AcceptTheRestFromMenus(session);
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_TRUE(board.Exists("BBS/GFILESX/USER.LST"));
}

TEST(InstallInTmux, AnswersLikeAnOperator) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  qt::Board board;
  board.MakeDirs("BBS");
  const std::string command = "cd '" + board.Path("BBS") + "' && QUARNELL_DRIVES='" + board.drives() +
                              "' ASAN_OPTIONS=detect_leaks=0 '" + qt::ProgramPath("quarnell-install") +
                              "'; echo \"exit=$?\"";
  TmuxSession session(board, command);

  std::vector<std::string> screen = session.WaitFor("GFILES pathname: ");
  EXPECT_EQ(screen[0].substr(0, 39), std::string(9, ' ') + "Quarnell v4.4c Install Utility");
  EXPECT_EQ(screen[1].substr(14, 37), "The Quarnell support tools developers");
  EXPECT_EQ(screen[3], "You will be prompted for names of directories that will be");
  EXPECT_EQ(screen[7], "GFILES pathname. Directory where the data files and");
  EXPECT_EQ(screen[10].substr(0, 17 + 14), "GFILES pathname: C:\\BBS\\GFILES\\");

  session.Keys({"Enter"});
  screen = session.WaitFor("MSGS pathname: ");
  EXPECT_EQ(screen[2], "MSGS pathname. Directory contains all the message files");
  // End, rub out the closing backslash, add a 2: the board's mail goes to MSGS2.
  session.Keys({"End", "BSpace", "2"});
  screen = session.WaitFor("MSGS pathname: C:\\BBS\\MSGS2");
  session.Keys({"Enter"});
  for (const char* label : {"MENUS", "TFILES", "AFILES", "TRAP", "TEMP", "SWAP", "QUEUE"}) {
    session.WaitFor(std::string(label) + " pathname: ");
    session.Keys({"Enter"});
  }

  // The closing screen outlives the program: the terminal gave back its
  // alternate screen, and the lines printed after it are what stays.
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string left = session.History();
  EXPECT_NE(left.find("■ Quarnell BBS installed successfully!\n■ Thanks for trying Quarnell!"), std::string::npos)
      << left;
  EXPECT_NE(left.find("──[ Moving menu files into MENUS directory ]──"), std::string::npos) << left;
  EXPECT_TRUE(fs::is_directory(board.Path("BBS/MSGS2")));
  EXPECT_TRUE(board.Exists("BBS/GFILES/USER.LST"));
}

TEST(InstallInTmux, AFailedRunLeavesItsReasonOnTheTerminal) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  qt::Board board;
  board.MakeDirs("BBS/GFILES");  // in use: the installer must not write over it
  const std::string command = "cd '" + board.Path("BBS") + "' && QUARNELL_DRIVES='" + board.drives() +
                              "' NO_COLOR=1 ASAN_OPTIONS=detect_leaks=0 '" +
                              qt::ProgramPath("quarnell-install") + "'; echo \"exit=$?\"";
  TmuxSession session(board, command);
  session.WaitFor("GFILES pathname: ");
  for (int answer = 0; answer < 9; ++answer) session.Keys({"Enter"});

  EXPECT_EQ(session.WaitForExit(), 1);
  const std::string left = session.History();
  EXPECT_NE(left.find("■ Error creating directory \"C:\\BBS\\GFILES\""), std::string::npos) << left;
  EXPECT_NE(left.find("Install Utility"), std::string::npos) << "the whole last screen: " << left;
}

// A killed install as the sysop finds it: the rerun opens with what the
// cut-short run left, all of it on one screen below the banner, in the
// colours of the installer's warning, and asks before it takes anything
// back; once it has, the install goes on, and Ctrl-C at a question then
// says that nothing was written.
TEST(InstallInTmux, TheTakeBackOfACutShortInstallAndCtrlCAtAQuestion) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  qt::Board board;
  board.MakeDirs("BBS");
  board.WriteFile("BBS/conf.dat", "shipped");
  board.WriteFile("BBS/MAIN.MNU", "menu");
  auto faultrun = [&board](std::vector<std::string> args) {
    qt::RunOptions options;
    options.args = std::move(args);
    options.args.push_back("install");
    options.cwd = "BBS";
    options.stdin_bytes = std::string(9, '\r');
    options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    return board.Run("faultrun", options);
  };
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(board.Path("BBS"))) {
    before[entry.path().filename().string()] = board.ReadFile("BBS/" + entry.path().filename().string());
  }
  qt::Board counting;
  counting.MakeDirs("BBS");
  counting.WriteFile("BBS/conf.dat", "shipped");
  counting.WriteFile("BBS/MAIN.MNU", "menu");
  qt::RunOptions count_options;
  count_options.args = {"--calls-named", "unlink", "install"};
  count_options.cwd = "BBS";
  count_options.stdin_bytes = std::string(9, '\r');
  const qt::RunResult counted = counting.Run("faultrun", count_options);
  std::istringstream unlinks(counted.err.substr(counted.err.find("unlink at") + 9));
  std::vector<long> calls;
  for (long n; unlinks >> n;) calls.push_back(n);
  ASSERT_GT(calls.size(), 12u) << counted.err;
  // Killed once the shipped conf.dat has moved into GFILES.
  ASSERT_EQ(faultrun({"--kill-at", std::to_string(calls[12])}).exit_code, 128 + 9);
  ASSERT_TRUE(board.Exists("BBS/GFILES/CONF.DAT"));

  TmuxSession session(board, InstallCommand(board));
  std::vector<std::string> screen = session.WaitFor("Take it back?");
  EXPECT_EQ(screen[0].substr(0, 39), std::string(9, ' ') + "Quarnell v4.4c Install Utility") << "scrolled away";
  EXPECT_EQ(screen[2], "WARNING!!  An install here was cut short (killed, or the power failed).");
  EXPECT_TRUE(Holds(screen, "■ C:\\BBS\\GFILES\\ ("));
  EXPECT_TRUE(Holds(screen, "■ C:\\BBS\\TEMP\\ (6 directories)"));
  EXPECT_TRUE(Holds(screen, "■ Written here: "));
  EXPECT_TRUE(Holds(screen, "■ Shipped files it moved, to go back here: CONF.DAT (in C:\\BBS\\GFILES\\)"));
  for (const std::string& row : screen) EXPECT_LE(WithoutTrailingBlanks(row).size(), 80u);
  // The warning blinks in light red as the earlier-installation warning
  // does, the list has the bullet lines' light blue and light cyan.
  const std::string colours = session.ScreenWithColours();
  const size_t warning = colours.find("WARNING!!");
  ASSERT_NE(warning, std::string::npos) << colours;
  const std::string before_warning = colours.substr(warning < 24 ? 0 : warning - 24, warning < 24 ? warning : 24);
  EXPECT_NE(before_warning.find("[5m"), std::string::npos) << before_warning;
  EXPECT_NE(before_warning.find("91"), std::string::npos) << before_warning;
  const size_t gfiles = colours.find("C:\\BBS\\GFILES\\ (");
  ASSERT_NE(gfiles, std::string::npos) << colours;
  const std::string bullet = colours.substr(gfiles - 24, 24);
  EXPECT_NE(bullet.find("94m■"), std::string::npos) << bullet;
  EXPECT_NE(bullet.find("96m"), std::string::npos) << bullet;

  session.Keys({"y"});
  screen = session.WaitFor("Go on with the install?");
  EXPECT_TRUE(Holds(screen, "■ Took back the cut-short install: removed 18 directories and "));
  EXPECT_TRUE(Holds(screen, "■ Moved 1 shipped file back into the start directory."));
  std::map<std::string, std::string> now;
  for (const auto& entry : fs::directory_iterator(board.Path("BBS"))) {
    const std::string name = entry.path().filename().string();
    if (name != "DUSKWORK.LCK") now[name] = board.ReadFile("BBS/" + name);
  }
  EXPECT_EQ(now, before);

  session.Keys({"y"});
  session.WaitFor("GFILES pathname: ");
  session.Keys({"C-c"});
  // The installer ends by the signal, as a shell expects of an interrupted
  // program, and so does the pane's shell: no "exit=" line follows.
  const TmuxSession::Death death = session.WaitForDeath();
  if (death.signal != 0) {
    EXPECT_EQ(death.signal, SIGINT) << death.history;
  }
  EXPECT_EQ(death.history.find("exit="), std::string::npos) << death.history;
  EXPECT_NE(death.history.find("■ Stopped by SIGINT: nothing was written."), std::string::npos) << death.history;
  now.clear();
  for (const auto& entry : fs::directory_iterator(board.Path("BBS"))) {
    now[entry.path().filename().string()] = board.ReadFile("BBS/" + entry.path().filename().string());
  }
  EXPECT_EQ(now, before);
}

}  // namespace
