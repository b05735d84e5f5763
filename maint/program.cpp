#include "maint/program.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/multitasker.h"
#include "common/options.h"
#include "maint/console.h"
#include "maint/output.h"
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
  TerminalConsole console(stdout, DetectConsoleMode());
  OutputUnit unit;
  unit.local = &console;
  EndHandler end_handler(unit);
  ConsoleScreen screen(unit, console);
  return RunDuskwork(line.operands, screen, unit);
}

}  // namespace qm
