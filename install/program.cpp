#include "install/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/boardhint.h"
#include "common/multitasker.h"
#include "common/options.h"
#include "install/installcontext.h"
#include "install/installrun.h"
#include "install/settings.h"
#include "platform/boardlock.h"
#include "platform/console.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/stopsignals.h"
#include "platform/terminal.h"

namespace qi {
namespace {

constexpr const char* kUsageLine = "Usage: quarnell-install [--help | --version]\n";

constexpr qc::OptionRow kOptionRows[] = {
    {"-h, --help", "this text"},
    {"--version", "the version"},
};
constexpr qc::OptionTable kOptions{.rows = kOptionRows, .column = 13, .operands = false};

std::string HelpText() {
  return std::string(kUsageLine) +
         "\n"
         "Sets up a new Quarnell BBS board in the current directory, which becomes the\n"
         "board's home directory: asks the nine working directories, creates them, writes\n"
         "the default data set and moves it and the board's shipped files into place.\n"
         "The current directory must lie on a drive that the emulator's configuration\n"
         "(QUARNELL_DOSBOX_CONF) or QUARNELL_DRIVES maps.\n"
         "\n" +
         qc::OptionHelp(kOptions) +
         "\n"
         "Exit codes: 0 installed, 1 not installed or incomplete, 2 a wrong argument,\n"
         "3 the start directory or the drive map cannot be used.\n";
}

std::string VersionText() { return std::string("quarnell-install 4.4.0 (Quarnell v") + kVersionText + ")\n"; }

// The help or the version on standard output: exit code 0, or 2 with a line
// on standard error when it could not be written (a full disk, a closed
// pipe), which must not pass for an answer given.
int Answer(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "quarnell-install: cannot write to standard output: %s\n", std::strerror(errno));
  return 2;
}

// The command line is only ever asked for help or the version, one of them
// alone; an installer that took any other word for a go-ahead would write a
// board nobody meant. nullopt: go on and install.
std::optional<int> AnswerArguments(int argc, char** argv) {
  if (argc <= 1) return std::nullopt;
  const qc::CommandLine line = qc::ReadCommandLine(kOptions, std::vector<std::string>(argv + 1, argv + argc));
  if (argc == 2 && line.error == qc::CommandLine::Error::kNone) {
    if (line.Given("--help")) return Answer(HelpText());
    if (line.Given("--version")) return Answer(VersionText());
  }
  std::fputs(kUsageLine, stderr);
  return 2;
}

// The current directory becomes the board's home; one that is no DOS
// directory stops the installer with its line, and one line more that says
// where it was started and where to start it instead.
std::string StartDirectory() {
  try {
    return qp::CurrentDosDirectory();
  } catch (const qp::CurrentDirectoryError& error) {
    std::string started_in = qp::HostWorkingDirectory();
    if (started_in.empty()) started_in = "the current directory";
    throw qp::CurrentDirectoryError(std::string(error.what()) + "\nquarnell-install: started in " + started_in +
                                        "; start it in the directory that is to be the board's home, on a drive that "
                                        "the emulator mounts and below names of 8.3 form",
                                    error.exit_code());
  }
}

// The board's lock, as duskwork takes it, for the whole run: a night, an
// undo, a sysop's backup holding DUSKWORK.LCK, or another installer keeps
// this one from writing a board under them. False, with a line on standard
// error, when another holds it.
bool TakeBoardLock(qp::BoardLock& lock) {
  const qp::BoardLock::Outcome outcome = lock.Acquire();
  if (outcome == qp::BoardLock::Outcome::kCannotServe) {
    std::fprintf(stderr, "quarnell-install: %s %s; nothing was written.\n", lock.dos_name().c_str(),
                 lock.cannot_serve().c_str());
    lock.RefuseUnusable();
  }
  if (outcome == qp::BoardLock::Outcome::kBusy) {
    std::fprintf(stderr,
                 "quarnell-install: another program holds this directory's lock (%s): a duskwork run, an "
                 "undo, a backup or another quarnell-install; nothing was written. Run it again once that "
                 "has ended.\n",
                 lock.dos_name().c_str());
    return false;
  }
  return true;
}

// The run under the lock, with SIGINT, SIGTERM and SIGHUP noted: the signal
// that stopped it, or 0, in `stopped_by`.
int LockedInstall(std::string start_directory, int& stopped_by) {
  qp::BoardLock lock;
  if (!TakeBoardLock(lock)) return 1;
  std::unique_ptr<qp::Console> console = qp::OpenConsole();
  InstallContext context{*console,      std::move(start_directory), {}, SettingsFromEnvironment(), {}, {}, {},
                         qp::KeysFromTerminal()};
  try {
    return RunInstall(context);
  } catch (const qp::StopRequested& stop) {
    stopped_by = stop.signal_number();
    return 1;
  }
}

}  // namespace

int InstallProgram(int argc, char** argv) {
  if (std::optional<int> answered = AnswerArguments(argc, argv)) return *answered;
  qp::UseDriveSettings(qp::DriveSettings::FromEnvironment());
  qc::DetectMultitasker();
  // Before the first screen: a start directory with no DOS form, or one too
  // long for the defaults to fit their field, stops here with a line that
  // says why, and nothing has been drawn or written.
  std::string start_directory = StartDirectory();
  RefuseLongStartDirectory(start_directory);
  qc::ShowRunAsRoot("quarnell-install", std::cerr);
  int stopped_by = 0;
  int code = 0;
  {
    qp::StopSignalNoting noting;
    code = LockedInstall(std::move(start_directory), stopped_by);
  }
  if (stopped_by != 0) {
    // What the run made is taken back and the terminal restored: end as
    // the signal would have ended it, so that a calling script stops too.
    std::fflush(stdout);
    std::fflush(stderr);
    qp::DieOfSignal(stopped_by);
    return 128 + stopped_by;
  }
  return code;
}

}  // namespace qi
