#include "maint/program.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/multitasker.h"
#include "maint/console.h"
#include "maint/output.h"
#include "maint/run.h"
#include "platform/doserror.h"
#include "platform/dospath.h"

namespace qm {
namespace {

constexpr char kUsageLine[] = "Usage:DUSKWORK nodenumber [p]\n";

constexpr char kOptionList[] =
    "\n"
    "Nightly maintenance of one node of a Quarnell BBS board. Start it in the\n"
    "board's home directory (where status.dat lies), with QUARNELL_DOSBOX_CONF\n"
    "naming the emulator's configuration (or QUARNELL_DRIVES its drive map).\n"
    "\n"
    "  nodenumber   the node; only its first character counts (1: a full run)\n"
    "  p            pack every message base; any second argument makes a full run\n"
    "  -h, --help   this text\n"
    "  --version    the program and its version\n"
    "\n"
    "Exit codes: 0 done, 254 no status.dat here, 253 another run holds the board,\n"
    "2 an unknown option, any other the DOS error number of the \"Runtime error\"\n"
    "line. See duskwork(1).\n";

// What the command line asks for. No node is called "-", so an argument that
// begins with one is an option wherever it stands, and a command line with an
// option never becomes a run: "duskwork --version p" must not pack the board.
enum class Request { kRun, kHelp, kVersion, kUnknownOption };

struct ParsedCommandLine {
  Request request = Request::kRun;
  std::string unknown;  // the first unknown option
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  bool help = false;
  bool version = false;
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] != '-') continue;
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else {
      parsed.request = Request::kUnknownOption;
      parsed.unknown = arg;
      return parsed;
    }
  }
  if (help) {
    parsed.request = Request::kHelp;
  } else if (version) {
    parsed.request = Request::kVersion;
  }
  return parsed;
}

// Standard output that cannot take the text is the same stop as a console
// line that cannot be written.
void WriteToStandardOutput(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    qp::ThrowDos(qp::DosCodeFromErrno(errno), "write", "CON");
  }
}

int AnswerOption(const ParsedCommandLine& parsed) {
  switch (parsed.request) {
    case Request::kHelp:
      WriteToStandardOutput(std::string(kUsageLine) + kOptionList);
      return 0;
    case Request::kVersion:
      WriteToStandardOutput("duskwork " QUARNELL_VERSION "\n");
      return 0;
    default:
      std::fprintf(stderr, "duskwork: unknown option \"%s\"\n%s", parsed.unknown.c_str(), kUsageLine);
      std::fflush(stderr);
      return kExitUsageError;
  }
}

}  // namespace

int DuskworkProgram(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Options are answered before the drive map, the console or any file of
  // the board is looked at.
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (parsed.request != Request::kRun) return AnswerOption(parsed);
  qp::UseDriveSettings(qp::DriveSettings::FromEnvironment());
  qc::DetectMultitasker();
  TerminalConsole console(stdout, DetectConsoleMode());
  OutputUnit unit;
  unit.local = &console;
  EndHandler end_handler(unit);
  ConsoleScreen screen(unit, console);
  return RunDuskwork(args, screen, unit);
}

}  // namespace qm
