#pragma once
// A built program that runs while the test goes on: its standard input a pipe
// the test writes to (or, with `terminal`, a pseudo-terminal of 80 x 25), its
// standard output and error read as they come, so that a test can wait for a
// line, type, send a signal, or run another program meanwhile.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/board.h"

extern char** environ;

namespace qt {

class LiveRun {
 public:
  struct Options {
    std::vector<std::string> args;
    std::string cwd;  // relative to the board's root
    std::vector<std::pair<std::string, std::string>> env;
    bool terminal = false;
  };

  // In `cwd` (relative to the board's root), on a terminal or on pipes.
  LiveRun(const Board& board, const std::string& program, const std::string& cwd, bool terminal = false,
          std::vector<std::string> args = {})
      : LiveRun(board, program, Options{std::move(args), cwd, {}, terminal}) {}

  LiveRun(const Board& board, const std::string& program, const Options& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["QUARNELL_DRIVES"] = board.drives();
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    if (options.terminal) env["TERM"] = "xterm";
    for (const auto& [key, value] : options.env) env[key] = value;
    std::vector<std::string> strings;
    for (const auto& [key, value] : env) strings.push_back(key + "=" + value);
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), options.args.begin(), options.args.end());
    const std::string cwd = board.Path(options.cwd);

    if (options.terminal) {
      winsize size{};
      size.ws_col = 80;
      size.ws_row = 25;
      pid_ = forkpty(&out_, nullptr, nullptr, &size);
      if (pid_ == 0) Exec(cwd, arguments, strings);
      in_ = out_;
    } else {
      int in[2], out[2];
      if (pipe(in) != 0 || pipe(out) != 0) return;
      pid_ = fork();
      if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        Exec(cwd, arguments, strings);
      }
      close(in[0]);
      close(out[1]);
      in_ = in[1];
      out_ = out[0];
    }
    signal(SIGPIPE, SIG_IGN);
  }

  ~LiveRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (in_ >= 0 && in_ != out_) close(in_);
    if (out_ >= 0) close(out_);
  }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  void Type(const std::string& bytes) {
    if (write(in_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "could not type";
  }
  // The end of the answers (a pipe only).
  void CloseInput() {
    if (in_ != out_ && in_ >= 0) close(in_);
    in_ = -1;
  }
  void Signal(int signal_number) { kill(pid_, signal_number); }

  // Waits until the program stands stopped (SIGSTOP); false after `seconds`.
  bool WaitUntilStopped(int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') return true;
      ReadSome(50);
    }
    return false;
  }

  // Everything the program wrote so far, standard error included.
  const std::string& Output() const { return output_; }

  // Waits until the output holds the text; false after `seconds`.
  bool WaitFor(const std::string& text, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(200)) return output_.find(text) != std::string::npos;
    }
    return true;
  }

  // Waits for the end; the exit status, 128 + the signal that ended it.
  int Wait(int seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ReadSome(200)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end:\n" << output_;
        kill(pid_, SIGKILL);
        break;
      }
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

 private:
  [[noreturn]] static void Exec(const std::string& cwd, std::vector<std::string>& arguments,
                                std::vector<std::string>& env) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // False once the output has ended (the program closed it, or is gone).
  bool ReadSome(int wait_ms) {
    if (out_ < 0) return false;
    pollfd fd{out_, POLLIN, 0};
    const int ready = poll(&fd, 1, wait_ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buffer[4096];
    const ssize_t got = read(out_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) return true;
    return false;  // end of the pipe; EIO on a terminal whose program is gone
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::string output_;
};

}  // namespace qt
