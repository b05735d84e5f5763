#include "maint/program.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/boardhint.h"
#include "common/multitasker.h"
#include "maint/console.h"
#include "maint/output.h"
#include "maint/quiet.h"
#include "maint/run.h"
#include "platform/doserror.h"

namespace qm {
namespace {

constexpr char kUsageLine[] = "Usage:DUSKWORK nodenumber [p]\n";

constexpr char kOptionList[] =
    "\n"
    "Nightly maintenance of one node of a Quarnell BBS board. Start it in the\n"
    "board's home directory (where status.dat lies), with QUARNELL_DRIVES set as\n"
    "the emulator mounts its drives.\n"
    "\n"
    "  nodenumber   the node; only its first character counts (1: a full run)\n"
    "  p            pack every message base; any second argument makes a full run\n"
    "  -q, --quiet  nothing on a good night (for cron); failures on standard error\n"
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
  bool quiet = false;
  std::vector<std::string> operands;  // the node and the packing switch
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  bool help = false;
  bool version = false;
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      parsed.quiet = true;
    } else if (arg == "-h" || arg == "--help") {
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
    std::fflush(stderr);
    return error.code();
  }
}

}  // namespace

int DuskworkProgram(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Options are answered before the drive map, the console or any file of
  // the board is looked at.
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (parsed.request != Request::kRun) return AnswerOption(parsed);
  qc::DetectMultitasker();
  try {
    return parsed.quiet ? RunQuietly(parsed.operands) : RunOnConsole(parsed.operands);
  } catch (const qp::CurrentDirectoryError& error) {
    return RefuseCurrentDirectory(error);
  }
}

}  // namespace qm
