#include "platform/stopsignals.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace qp {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_noted = 0;
struct sigaction g_before[3];
struct sigaction g_before_pipe;

// Only notes the signal. Once one is noted, a write to a pipe whose reader
// went with it (`| tee`, closed with the terminal) fails instead of ending
// the program in the middle of putting back what it made. Both calls are
// async-signal-safe.
void Note(int signal_number) {
  if (g_noted != 0) return;
  const int saved_errno = errno;  // the interrupted call's EINTR must reach its caller
  g_noted = signal_number;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  errno = saved_errno;
}

}  // namespace

StopRequested::StopRequested(int signal_number)
    : std::runtime_error("stopped by " + StopSignalName(signal_number)), signal_number_(signal_number) {}

StopSignalNoting::StopSignalNoting() {
  g_noted = 0;
  struct sigaction noting {};
  noting.sa_handler = Note;
  noting.sa_flags = 0;  // a wait for a key returns with EINTR
  sigemptyset(&noting.sa_mask);
  sigaction(SIGPIPE, nullptr, &g_before_pipe);
  for (int i = 0; i < 3; ++i) {
    sigaction(kStopSignals[i], nullptr, &g_before[i]);
    // A signal the caller's shell ignores (nohup, a background job) stays
    // ignored, as it would for the program without us.
    if (g_before[i].sa_handler == SIG_IGN) continue;
    sigaction(kStopSignals[i], &noting, nullptr);
  }
}

StopSignalNoting::~StopSignalNoting() {
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &g_before[i], nullptr);
  sigaction(SIGPIPE, &g_before_pipe, nullptr);
}

int NotedStopSignal() { return g_noted; }

void ThrowIfStopNoted() {
  if (g_noted != 0) throw StopRequested(g_noted);
}

bool WaitForInput(int fd) {
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (int signal_number : kStopSignals) sigaddset(&stops, signal_number);
  sigprocmask(SIG_BLOCK, &stops, &before);
  int got = 0;
  int error = 0;
  if (g_noted == 0) {
    // The signals as they were, for the wait alone: one that landed since
    // the block is delivered as the wait begins, and ends it.
    struct pollfd wanted {};
    wanted.fd = fd;
    wanted.events = POLLIN;
    got = ppoll(&wanted, 1, nullptr, &before);
    error = errno;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ThrowIfStopNoted();
  // Another failure than a signal is left to the read that follows.
  return got > 0 || error != EINTR;
}

std::string StopSignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

void DieOfSignal(int signal_number) {
  struct sigaction now {};
  if (sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

}  // namespace qp
