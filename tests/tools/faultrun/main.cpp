// faultrun: runs duskwork or the installer in this process under a plan for
// the host layer's seam, so that the production programs carry no test hook.
//
//   faultrun [--count] [--kill-at N] [--fail-at N --errno NAME|NUMBER]
//            [--short-write-at N] [--free-bytes B] duskwork|install [ARG...]
//
// --fail-at N: call N of the layer fails with the errno (EIO by default).
// --short-write-at N: call N, if it is a write, transfers half its bytes.
// --kill-at N: the process is killed with SIGKILL once N calls are made: at
//   call N, or as call N + 1 begins at the latest.
// --signal-at N --signal INT|TERM|HUP|STOP: that signal is sent to the
//   process once N calls are made (as --kill-at), for the program to handle;
//   STOP holds it there, mid-run, until a SIGCONT.
// --free-bytes B: every drive reports B bytes free.
// --fail-every NAME: every host call of that name (link, fsync ...) fails
//   with the errno (EIO by default), as on a file system that has no such
//   call; it still counts as a call.
// --count: "faultrun: calls N" on standard error at the end.
// --calls-named NAME: "faultrun: NAME at N1 N2 ..." on standard error at the
//   end, the numbers of the calls of that name (opendir, readdir ...), for
//   aiming --fail-at at one kind of call.
// The exit code is the program's own.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "install/program.h"
#include "maint/program.h"
#include "platform/doserror.h"
#include "platform/hostcalls.h"
#include "platform/seam.h"

namespace {

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "faultrun: %s\nUsage: faultrun [--count] [--kill-at N] [--fail-at N --errno NAME] "
               "[--short-write-at N] [--signal-at N --signal INT|TERM|HUP|STOP] [--free-bytes B] [--calls-named NAME] "
               "[--fail-every NAME] "
               "duskwork|install [ARG...]\n",
               why.c_str());
  std::exit(2);
}

int ErrnoOf(const std::string& name) {
  static const std::map<std::string, int> kNames = {
      {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
      {"EMFILE", EMFILE}, {"ENOENT", ENOENT}, {"EPERM", EPERM}, {"EROFS", EROFS},
  };
  auto it = kNames.find(name);
  if (it != kNames.end()) return it->second;
  char* end = nullptr;
  long number = std::strtol(name.c_str(), &end, 10);
  if (end == name.c_str() || *end != '\0' || number <= 0) Usage("unknown errno " + name);
  return static_cast<int>(number);
}

long NumberOf(const char* text) {
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || number < 0) Usage(std::string("not a count: ") + text);
  return number;
}

void ReportCalls() { std::fprintf(stderr, "faultrun: calls %ld\n", qp::seam::CallCount()); }

std::string& NamedCall() {
  static std::string name;
  return name;
}

void ReportNamedCalls() {
  std::string line = "faultrun: " + NamedCall() + " at";
  for (long call : qp::seam::detail::CallsNamed(NamedCall())) line += " " + std::to_string(call);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// A signal for the process once the layer has made `calls` calls, sent
// once. The call after those is told to the seam's hook before it is made,
// in the thread that makes it: the signal lands there, with nothing more
// done, however busy the machine. A watcher thread sends it as well, for a
// last call that waits (for a lock, for a key) with no call after it; it
// holds every signal off itself, so that the program's own thread takes it
// and its wait is interrupted.
struct SignalPoint {
  std::atomic<long> after{0};
  std::atomic<int> signal_number{0};
  std::atomic<bool> sent{false};

  void Send(bool from_the_calling_thread) {
    if (sent.exchange(true)) return;
    if (from_the_calling_thread) {
      raise(signal_number.load());
    } else {
      kill(getpid(), signal_number.load());
    }
  }
};

SignalPoint g_kill_point;
SignalPoint g_signal_point;

void AtCall(long call) {
  for (SignalPoint* point : {&g_kill_point, &g_signal_point}) {
    const long after = point->after.load();
    if (after > 0 && call > after) point->Send(true);
  }
}

void SignalAfter(SignalPoint& point, long calls, int signal_number) {
  point.signal_number = signal_number;
  point.after = calls;
  std::thread([&point, calls] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (qp::seam::CallCount() < calls) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    point.Send(false);
  }).detach();
}

int SignalOf(const std::string& name) {
  if (name == "INT") return SIGINT;
  if (name == "TERM") return SIGTERM;
  if (name == "HUP") return SIGHUP;
  if (name == "STOP") return SIGSTOP;
  Usage("unknown signal " + name);
}

}  // namespace

int main(int argc, char** argv) {
  // The nights that duskwork --serve starts run its own program again, as
  // "duskwork N [p]": here they run as duskwork's own main runs them.
  if (argc > 0 && std::string_view(argv[0]) == "duskwork") return qp::RunGuarded(qm::DuskworkProgram, argc, argv);
  qp::seam::Plan plan;
  std::vector<std::string> fail_every;
  long kill_at = 0;
  long signal_at = 0;
  int signal_number = SIGINT;
  bool count = false;
  int i = 1;
  auto value = [&](const char* option) {
    if (i + 1 >= argc) Usage(std::string(option) + " needs a value");
    return argv[++i];
  };
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string_view option = argv[i];
    if (option == "--count") {
      count = true;
    } else if (option == "--calls-named") {
      NamedCall() = value("--calls-named");
    } else if (option == "--kill-at") {
      kill_at = NumberOf(value("--kill-at"));
    } else if (option == "--signal-at") {
      signal_at = NumberOf(value("--signal-at"));
    } else if (option == "--signal") {
      signal_number = SignalOf(value("--signal"));
    } else if (option == "--fail-at") {
      plan.fail_at = NumberOf(value("--fail-at"));
      if (plan.error_number == 0) plan.error_number = EIO;
    } else if (option == "--errno") {
      plan.error_number = ErrnoOf(value("--errno"));
    } else if (option == "--short-write-at") {
      plan.fail_at = NumberOf(value("--short-write-at"));
      plan.short_write = true;
    } else if (option == "--fail-every") {
      fail_every.emplace_back(value("--fail-every"));
    } else if (option == "--free-bytes") {
      plan.free_bytes = NumberOf(value("--free-bytes"));
    } else {
      Usage("unknown option " + std::string(option));
    }
  }
  if (i >= argc) Usage("which program?");
  std::string_view program = argv[i];
  int (*body)(int, char**) = nullptr;
  if (program == "duskwork") {
    body = qm::DuskworkProgram;
  } else if (program == "install") {
    body = qi::InstallProgram;
  } else {
    Usage("unknown program " + std::string(program));
  }

  if (count) std::atexit(ReportCalls);
  plan.on_call = AtCall;
  qp::seam::SetPlan(plan);
  for (const std::string& name : fail_every) {
    try {
      qp::seam::FailEveryCall(name, plan.error_number != 0 ? plan.error_number : EIO);
    } catch (const std::invalid_argument& error) {
      Usage(error.what());
    }
  }
  if (!NamedCall().empty()) {
    qp::seam::detail::RecordCallNames();
    std::atexit(ReportNamedCalls);
  }
  if (kill_at > 0) SignalAfter(g_kill_point, kill_at, SIGKILL);
  if (signal_at > 0) SignalAfter(g_signal_point, signal_at, signal_number);
  // The program sees its own name and arguments, as its main would.
  return qp::RunGuarded(body, argc - i, argv + i);
}
