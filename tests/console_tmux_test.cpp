// The console in a real terminal: tmux runs the field demo, send-keys types
// as a person would, capture-pane reads what the terminal shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/sourcefiles.h"

namespace {

using qt::Lines;

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// One tmux server of our own (its own socket), 80 x 25 without a status line.
class Tmux {
 public:
  Tmux() {
    dir_ = fs::temp_directory_path() / ("quarnell-console-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
    base_ = "tmux -L quarnell-console-" + std::to_string(getpid()) + " -f " + Quoted((dir_ / "tmux.conf").string());
  }
  ~Tmux() {
    Output(base_ + " kill-server 2>/dev/null");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs the shell script in a new 80 x 25 session named `name`.
  void Start(const std::string& name, const std::string& script, int columns = 80, int rows = 25) {
    fs::path file = dir_ / (name + ".sh");
    std::ofstream(file) << "#!/bin/sh\n" << script << "\nsleep 60\n";
    fs::permissions(file, fs::perms::owner_all);
    Output(base_ + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s " + name +
           " " + Quoted(file.string()));
  }

  void Keys(const std::string& name, const std::string& keys) { Output(base_ + " send-keys -t " + name + " " + keys); }
  std::string Screen(const std::string& name) { return Output(base_ + " capture-pane -p -t " + name); }
  std::string ColouredScreen(const std::string& name) { return Output(base_ + " capture-pane -p -e -t " + name); }
  std::string Cursor(const std::string& name) {
    return Output(base_ + " display-message -p -t " + name + " '#{cursor_x},#{cursor_y}'");
  }

  // Waits until the screen shows `text`; returns the screen.
  std::string WaitFor(const std::string& name, const std::string& text) {
    std::string screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
      screen = Screen(name);
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return screen;
  }

 private:
  fs::path dir_;
  std::string base_;
};

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

const std::string kDemo = std::string(QUARNELL_BINARY_DIR) + "/bin/fielddemo";

// The foreground given as the bright colour `bright` (97 white, 96 light cyan)
// or as bold over the dark one: tmux reports either, by the terminal type.
bool HasBright(const std::string& row, int bright) {
  std::string code = std::to_string(bright) + "m";
  std::string dark = std::to_string(bright - 60) + "m";
  return row.find("[" + code) != std::string::npos || row.find(";" + code) != std::string::npos ||
         (row.find("[1m") != std::string::npos && row.find(dark) != std::string::npos) ||
         row.find("1;" + dark) != std::string::npos;
}

TEST(ConsoleInTmux, EditsAPathWithTheKeysOfAPerson) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  tmux.Start("edit", "LANG=C.UTF-8 " + Quoted(kDemo) + "\necho \"exit=$?\"");
  ASSERT_NE(tmux.WaitFor("edit", "Path: C:\\BBS\\GFILES\\").find("Path:"), std::string::npos);

  // C:\BBS\GFILES\ -> drop the last backslash, go to the B of BBS, Q in
  // insert mode before it, then delete the B behind it.
  for (const char* key : {"End", "BSpace", "Home", "C-Right", "Right", "Left", "IC", "-l Q", "DC"}) {
    tmux.Keys("edit", key);
  }
  std::string screen = tmux.WaitFor("edit", "Path: C:\\QBS\\GFILES\n");
  std::vector<std::string> rows = Lines(screen);
  ASSERT_GE(rows.size(), 3u) << screen;
  EXPECT_EQ(rows[2].substr(0, 19), "Path: C:\\QBS\\GFILES") << screen;
  EXPECT_EQ(tmux.Cursor("edit"), "10,2\n") << "the cursor behind the Q";

  std::vector<std::string> coloured = Lines(tmux.ColouredScreen("edit"));
  ASSERT_GE(coloured.size(), 3u);
  EXPECT_NE(coloured[2].find("44m"), std::string::npos) << "the field on blue: " << coloured[2];
  EXPECT_TRUE(HasBright(coloured[2], 97)) << "in white: " << coloured[2];

  tmux.Keys("edit", "Enter");
  screen = tmux.WaitFor("edit", "Press a key to end.");
  EXPECT_NE(screen.find("Result: [C:\\QBS\\GFILES]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u25A0 Press a key to end."), std::string::npos) << screen;
  coloured = Lines(tmux.ColouredScreen("edit"));
  ASSERT_GE(coloured.size(), 3u);
  EXPECT_EQ(coloured[2].find("44m"), std::string::npos) << "the finished field is on black: " << coloured[2];
  EXPECT_TRUE(HasBright(coloured[2], 96)) << "in light cyan: " << coloured[2];

  tmux.Keys("edit", "x");
  EXPECT_NE(tmux.WaitFor("edit", "exit=").find("exit=0"), std::string::npos);
}

TEST(ConsoleInTmux, ASmallTerminalGetsOneLineAndExitCode1) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  tmux.Start("small", "LANG=C.UTF-8 " + Quoted(kDemo) + "\necho \"exit=$?\"", 79, 25);
  std::string screen = tmux.WaitFor("small", "exit=");
  EXPECT_NE(screen.find("The terminal is 79 x 25; the screen needs at least 80 x 25."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Make the terminal larger, or give the answers on standard input."), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("exit=1"), std::string::npos) << screen;
}

TEST(ConsoleInTmux, CtrlCLeavesTheTerminalAsItWas) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  Tmux tmux;
  // The script traps SIGINT so that it outlives the program and can look.
  tmux.Start("interrupt", "trap 'echo interrupted' INT\nLANG=C.UTF-8 " + Quoted(kDemo) +
                              "\necho \"exit=$?\"\nstty -a | tr ' ' '\\n' | grep -x -- '-\\?icanon\\|-\\?echo' | tr '\\n' ' '");
  tmux.WaitFor("interrupt", "Path:");
  tmux.Keys("interrupt", "C-c");
  std::string screen = tmux.WaitFor("interrupt", "icanon");
  EXPECT_NE(screen.find("exit=130"), std::string::npos) << screen;
  EXPECT_NE(screen.find("icanon echo"), std::string::npos) << "canonical input and echo are back: " << screen;
  EXPECT_EQ(screen.find("Path:"), std::string::npos) << "the program's screen is gone: " << screen;
}

}  // namespace
