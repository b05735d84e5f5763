#pragma once
// SIGINT, SIGTERM and SIGHUP noted instead of obeyed at once, so that a
// program can stop between two of its steps and put back what it made.
//
// The handler only notes the signal (async-signal-safe); the program asks
// between its steps (ThrowIfStopNoted) and the key readers of the console
// wait for a key through WaitForInput, so that Ctrl-C at a question is seen
// at once: the calls a signal interrupts are not restarted, and the wait
// holds the signals off until it has begun, so that one landing just before
// it ends it too. A later signal, while the program puts back what it made,
// is noted as well and changes nothing.

#include <stdexcept>
#include <string>

namespace qp {

// Thrown where a noted stop signal is seen.
class StopRequested : public std::runtime_error {
 public:
  explicit StopRequested(int signal_number);
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};

// Notes the three signals while it lives, and puts back what was there
// before at its end. One at a time in a process.
class StopSignalNoting {
 public:
  StopSignalNoting();
  ~StopSignalNoting();
  StopSignalNoting(const StopSignalNoting&) = delete;
  StopSignalNoting& operator=(const StopSignalNoting&) = delete;
};

// The first stop signal noted, or 0.
int NotedStopSignal();
void ThrowIfStopNoted();

// Waits until `fd` has something to read or has hung up. A stop signal
// noted before the wait, or landing during it, ends it with StopRequested;
// SIGINT, SIGTERM and SIGHUP are held off until the wait has begun, so that
// none is lost between the last look and the wait. False when another
// signal (a change of the terminal's size) ended the wait.
bool WaitForInput(int fd);

// "SIGINT", "SIGTERM", "SIGHUP".
std::string StopSignalName(int signal_number);

// Ends the process by the signal itself, as a shell expects of a program
// that was interrupted (a script's loop then stops too). Only when the
// signal's disposition is the default one afterwards; returns otherwise.
void DieOfSignal(int signal_number);

}  // namespace qp
