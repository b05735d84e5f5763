#pragma once
// A scratch board with "duskwork --serve" running in its home directory, for
// the tests of the nodes' requests: the watcher is started in the background
// with its log (standard error) in a file beside the home directory, and
// stopped or killed by the test.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace qt {

// Waits up to `seconds` for `done`, looking every 20 ms.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 20) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The nights a node has had on a board whose TRAP held only its open sysop
// log: each rotation leaves one more closed log.
inline int NightsOf(const Board& board, char node) {
  int nights = 0;
  const std::string stem = std::string("S") + node + "OP";
  for (const auto& entry : std::filesystem::directory_iterator(board.Find(layout::kTrap))) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.starts_with(stem) && name != stem + ".LOG") ++nights;
  }
  return nights;
}

// A board the nights can run on, with an open sysop log for each node given.
inline void WriteServedBoard(const Board& board, const std::string& nodes) {
  WriteNightlyFiles(board, InstalledStatus());
  board.WriteFile(layout::kBoards, "");
  for (char node : nodes) {
    board.WriteFile(std::string(layout::kTrap) + "S" + node + "OP.LOG", "10:00 Somebody logged on\r\n");
  }
}

class Watcher {
 public:
  explicit Watcher(const Board& board) : board_(board), log_(board.Path("serve.log")) {}
  ~Watcher() {
    if (pid_ > 0) Kill();
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Starts "duskwork --serve ARGS" in BBS, its log appended to serve.log;
  // `runner` comes before it ({faultrun, --kill-at, N}: the watcher runs as
  // the fault runner's "duskwork").
  void Start(std::vector<std::string> args = {}, std::vector<std::pair<std::string, std::string>> env = {},
             std::vector<std::string> runner = {}) {
    std::vector<std::string> argv = runner;
    argv.push_back(runner.empty() ? ProgramPath("duskwork") : "duskwork");
    argv.push_back("--serve");
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace_back("QUARNELL_DRIVES", board_.drives());
    env.emplace_back("QUARNELL_DOSBOX_CONF", "");
    const std::string home = board_.Path("BBS");
    // Another watcher may have written to the same log before.
    const size_t before = Count("waiting for the nodes' requests");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      const int null_fd = open("/dev/null", O_RDWR);
      const int log_fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (null_fd < 0 || log_fd < 0 || chdir(home.c_str()) != 0) _exit(120);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(log_fd, 2);
      std::vector<char*> pointers;
      for (std::string& arg : argv) pointers.push_back(arg.data());
      pointers.push_back(nullptr);
      execv(pointers[0], pointers.data());
      _exit(121);
    }
    pid_ = pid;
    // Ready once it says it waits (or it ended).
    WaitUntil([&] { return Count("waiting for the nodes' requests") > before || !Running(); });
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == 0) return true;
    if (got == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
    }
    return false;
  }

  // Sends the signal and waits for the end; returns the exit code (128 +
  // signal when it was killed by it).
  int Stop(int signal_number = SIGTERM) {
    if (pid_ > 0) kill(pid_, signal_number);
    WaitUntil([&] { return !Running(); }, 60);
    return exit_code_;
  }
  int Kill() { return Stop(SIGKILL); }
  pid_t pid() const { return pid_; }

  std::string Log() const {
    std::string text;
    if (FILE* file = std::fopen(log_.c_str(), "rb")) {
      char buffer[4096];
      for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
      std::fclose(file);
    }
    return text;
  }
  size_t Count(const std::string& words) const {
    const std::string text = Log();
    size_t count = 0;
    for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++count;
    return count;
  }

 private:
  const Board& board_;
  std::string log_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

}  // namespace qt
