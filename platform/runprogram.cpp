#include "platform/runprogram.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/hostcalls.h"
#include "platform/namechanges.h"

namespace qp {
namespace {

std::vector<std::string> SplitOnBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

int RunProgram(const std::string& host_program, const std::string& command_line) {
  std::vector<std::string> words = SplitOnBlanks(command_line);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(host_program.c_str()));
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec) without a byte.
  int report[2];
  if (host::Pipe(report) != 0) return -1;
  std::fflush(nullptr);
  pid_t child = host::Fork();
  if (child < 0) {
    host::Close(report[0]);
    host::Close(report[1]);
    return -1;
  }
  if (child == 0) {
    ::execv(host_program.c_str(), argv.data());
    int failure = errno;
    ssize_t ignored = ::write(report[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  host::Close(report[1]);
  int exec_failure = 0;
  ssize_t got;
  do {
    got = host::Read(report[0], &exec_failure, sizeof exec_failure);
  } while (got < 0 && errno == EINTR);
  host::Close(report[0]);
  int status = 0;
  pid_t waited;
  do {
    waited = noted::Waitpid(child, &status);
  } while (waited < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof exec_failure) || waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace qp
