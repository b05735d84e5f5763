#include "platform/watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/hostcalls.h"
#include "platform/seam.h"

namespace qp::host {
namespace {

bool Refused(const char* name) {
  const int error_number = seam::Enter(name);
  if (error_number == 0) return false;
  errno = error_number;
  return true;
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

int InotifyInit() {
  if (Refused("inotify_init1")) return -1;
  return ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
}

int InotifyAddWatch(int fd, const std::string& path, uint32_t mask) {
  if (Refused("inotify_add_watch")) return -1;
  return ::inotify_add_watch(fd, path.c_str(), mask);
}

bool ReadWatchEvents(int fd, std::vector<WatchEvent>& events) {
  events.clear();
  if (Refused("read")) return false;
  alignas(struct inotify_event) char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0) {
    if (errno == EAGAIN) return true;
    return false;
  }
  for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
    struct inotify_event event;
    std::memcpy(&event, buffer + at, sizeof event);
    const char* name = buffer + at + sizeof event;
    WatchEvent watched;
    watched.mask = event.mask;
    if (event.len > 0) watched.name.assign(name, ::strnlen(name, event.len));
    events.push_back(std::move(watched));
    at += static_cast<ssize_t>(sizeof event + event.len);
  }
  return true;
}

int StopSignalDescriptor() {
  if (Refused("sigprocmask")) return -1;
  const sigset_t set = StopSignals();
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  // A child that ended before it took its word must not kill the parent
  // with SIGPIPE; the write then fails with EPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  if (Refused("signalfd")) return -1;
  return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int ReadStopSignal(int fd) {
  if (Refused("read")) return -1;
  struct signalfd_siginfo info {};
  const ssize_t got = ::read(fd, &info, sizeof info);
  if (got < 0) return errno == EAGAIN ? 0 : -1;
  if (got != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

int Poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  if (Refused("poll")) return -1;
  return ::poll(fds, count, timeout_ms);
}

bool StartHeld(const std::string& program, const std::vector<std::string>& argv, int output_fd, HeldChild& child) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  int go[2];
  if (Pipe(go) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = Fork();
  if (pid < 0) {
    const int failure = errno;
    Close(go[0]);
    Close(go[1]);
    errno = failure;
    return false;
  }
  if (pid == 0) {
    // The child: plain calls only, none through the parent's bookkeeping.
    ::close(go[1]);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(output_fd, 1) < 0 || ::dup2(output_fd, 2) < 0) ::_exit(126);
    const sigset_t set = StopSignals();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    char word = 0;
    ssize_t got;
    do {
      got = ::read(go[0], &word, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) ::_exit(125);  // the parent is gone or gave up: nothing runs
    ::close(go[0]);
    ::execv(program.c_str(), pointers.data());
    ::_exit(127);
  }
  Close(go[0]);
  child.pid = pid;
  child.go_fd = go[1];
  return true;
}

bool Release(HeldChild& child) {
  const char word = 'g';
  const ssize_t wrote = Write(child.go_fd, &word, 1);
  const int failure = errno;
  Close(child.go_fd);
  child.go_fd = -1;
  errno = failure;
  return wrote == 1;
}

void Abandon(HeldChild& child) {
  if (child.go_fd >= 0) Close(child.go_fd);
  child.go_fd = -1;
}

}  // namespace qp::host
