// quarnell-install in a real terminal: tmux runs it at 80 x 25, keys are
// typed as a person would, and the screen is read back with capture-pane.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
    // 80 x 25 with no status line; the pane and what the program drew stay
    // after it ends, so that its closing lines can be read.
    board.WriteFile("tmux.conf", "set -g status off\nset -g remain-on-exit on\nset -g alternate-screen off\n");
    Tmux({"-f", board.Path("tmux.conf"), "new-session", "-d", "-x", "80", "-y", "25", command});
  }
  ~TmuxSession() { Tmux({"kill-server"}); }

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

TEST(InstallInTmux, AnswersLikeAnOperator) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  qt::Board board;
  board.MakeDirs("BBS");
  const std::string command = "cd '" + board.Path("BBS") + "' && QUARNELL_DRIVES='" + board.drives() +
                              "' ASAN_OPTIONS=detect_leaks=0 exec '" + qt::ProgramPath("quarnell-install") + "'";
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

  screen = session.WaitFor("Thanks for trying Quarnell!");
  std::string all;
  for (const std::string& row : screen) all += row + "\n";
  EXPECT_NE(all.find("■ Quarnell BBS installed successfully!\n■ Thanks for trying Quarnell!"), std::string::npos)
      << all;
  EXPECT_NE(all.find("──[ Moving menu files into MENUS directory ]──"), std::string::npos) << all;
  EXPECT_TRUE(fs::is_directory(board.Path("BBS/MSGS2")));
  EXPECT_TRUE(board.Exists("BBS/GFILES/USER.LST"));
}

}  // namespace
