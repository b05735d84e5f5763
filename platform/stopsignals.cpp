#include "platform/stopsignals.h"

#include <signal.h>

#include <csignal>
#include <string>

namespace qp {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_noted = 0;
struct sigaction g_before[3];

void Note(int signal_number) {
  if (g_noted == 0) g_noted = signal_number;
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
}

int NotedStopSignal() { return g_noted; }

void ThrowIfStopNoted() {
  if (g_noted != 0) throw StopRequested(g_noted);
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
