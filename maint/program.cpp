#include "maint/program.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/boardhint.h"
#include "common/multitasker.h"
#include "common/options.h"
#include "maint/console.h"
#include "maint/output.h"
#include "maint/quiet.h"
#include "maint/run.h"
#include "platform/doserror.h"
#include "platform/dospath.h"

namespace qm {
namespace {

constexpr char kUsageLine[] = "Usage:DUSKWORK nodenumber [p]\n";

constexpr char kAbout[] =
    "\n"
    "Nightly maintenance of one node of a Quarnell BBS board. Start it in the\n"
    "board's home directory (where status.dat lies), with QUARNELL_DOSBOX_CONF\n"
    "naming the emulator's configuration (or QUARNELL_DRIVES its drive map).\n"
    "\n";

constexpr qc::OptionRow kOptionRows[] = {
    {"nodenumber", "the node; only its first character counts (1: a full run)"},
    {"p", "pack every message base; any second argument makes a full run"},
    {"-q, --quiet", "nothing on a good night (for cron); failures on standard error"},
    {"-h, --help", "this text"},
    {"--version", "the program and its version"},
};

// No node is called "-", so an argument that begins with one is an option
// wherever it stands, and a command line that asks for the help or the
// version, or holds an unknown option, never becomes a run: "duskwork
// --version p" must not pack the board.
constexpr qc::OptionTable kOptions{.rows = kOptionRows, .column = 13, .operands = true};

constexpr char kExitCodes[] =
    "\n"
    "Exit codes: 0 done, 254 no status.dat here, 253 another run holds the board,\n"
    "2 an unknown option, any other the DOS error number of the \"Runtime error\"\n"
    "line. See duskwork(1).\n";

// Standard output that cannot take the text is the same stop as a console
// line that cannot be written.
void WriteToStandardOutput(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    qp::ThrowDos(qp::DosCodeFromErrno(errno), "write", "CON");
  }
}

// The help, the version or the refusal of an unknown option.
int AnswerOption(const qc::CommandLine& line) {
  if (line.error != qc::CommandLine::Error::kNone) {
    std::fprintf(stderr, "duskwork: unknown option \"%s\"\n%s", line.wrong.c_str(), kUsageLine);
    std::fflush(stderr);
    return kExitUsageError;
  }
  if (line.Given("--help")) {
    WriteToStandardOutput(std::string(kUsageLine) + kAbout + qc::OptionHelp(kOptions) + kExitCodes);
  } else {
    WriteToStandardOutput("duskwork " QUARNELL_VERSION "\n");
  }
  return 0;
}

// A current directory that is no DOS directory stops the run before any file
// is opened: its line, as main shows it, and the way out below it.
int RefuseCurrentDirectory(const qp::CurrentDirectoryError& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", error.what());
  std::fflush(stderr);
  qc::ShowBoardNotFoundHint("duskwork", std::cerr);
  return error.exit_code();
}

int RunOnConsole(const std::vector<std::string>& operands) {
  TerminalConsole console(stdout, DetectConsoleMode());
  OutputUnit unit;
  unit.local = &console;
  EndHandler end_handler(unit);
  ConsoleScreen screen(unit, console);
  return RunDuskwork(operands, screen, unit);
}

// Nothing on standard output; a night that fails says so on standard error
// with the same "Runtime error" line and exit code as a run that shows all.
int RunQuietly(const std::vector<std::string>& operands) {
  QuietConsole console;
  OutputUnit unit;
  unit.local = &console;
  EndHandler end_handler(unit);
  QuietScreen screen;
  try {
    return RunDuskwork(operands, screen, unit);
  } catch (const qp::DosError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    if (!error.note().empty()) std::fprintf(stderr, "%s\n", error.note().c_str());
    std::fflush(stderr);
    return error.code();
  }
}

}  // namespace

int DuskworkProgram(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Options are answered before the drive map, the console or any file of
  // the board is looked at.
  const qc::CommandLine line = qc::ReadCommandLine(kOptions, args);
  if (line.error != qc::CommandLine::Error::kNone || line.Given("--help") || line.Given("--version")) {
    return AnswerOption(line);
  }
  qp::UseDriveSettings(qp::DriveSettings::FromEnvironment());
  qc::DetectMultitasker();
  try {
    return line.Given("--quiet") ? RunQuietly(line.operands) : RunOnConsole(line.operands);
  } catch (const qp::CurrentDirectoryError& error) {
    return RefuseCurrentDirectory(error);
  }
}

}  // namespace qm
