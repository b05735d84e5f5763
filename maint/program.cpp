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
    "  --keep N     keep what the night changes so that the last N nights (1 to 9)\n"
    "               can be undone (before the node)\n"
    "  --undo       put the board back as it was before the newest kept night\n"
    "  --force      with --undo: also when the board has changed those files since\n"
    "  -h, --help   this text\n"
    "  --version    the program and its version\n"
    "\n"
    "Exit codes: 0 done, 254 no status.dat here, 253 another run holds the board,\n"
    "252 --undo changed nothing, 2 an unknown option, any other the DOS error number of the \"Runtime error\"\n"
    "line. See duskwork(1).\n";

// What the command line asks for. No node is called "-", so an argument that
// begins with one is an option wherever it stands, and a command line with an
// option never becomes a run: "duskwork --version p" must not pack the board.
enum class Request { kRun, kHelp, kVersion, kUnknownOption, kUsageError };

struct ParsedCommandLine {
  Request request = Request::kRun;
  std::string unknown;  // the first unknown option
  std::string problem;  // what is wrong with the options of a run
  std::vector<std::string> run_args;  // the node and its switch
  NightOptions night;
};

// "--keep N" or "--keep=N", N from 1 to 9; 0 for anything else.
int KeepCount(std::string_view text) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '9') return 0;
  return text[0] - '0';
}

// The options of a night stand before the node, so that "duskwork 1 p" keeps
// its meaning whatever follows.
std::string CheckNightOptions(const ParsedCommandLine& parsed, bool after_node) {
  if (after_node) return "--keep, --undo and --force go before the node";
  if (parsed.night.undo && parsed.night.keep_nights > 0) return "--keep and --undo do not go together";
  if (parsed.night.force && !parsed.night.undo) return "--force goes with --undo only";
  if (parsed.night.undo && !parsed.run_args.empty()) return "--undo takes no node: it undoes the newest kept night";
  return {};
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  bool help = false;
  bool version = false;
  bool night_option_after_node = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      parsed.run_args.push_back(arg);
      continue;
    }
    const bool night_option = arg == "--keep" || arg.starts_with("--keep=") || arg == "--undo" || arg == "--force";
    if (night_option && !parsed.run_args.empty()) night_option_after_node = true;
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--keep" || arg.starts_with("--keep=")) {
      const bool joined = arg != "--keep";
      if (!joined && i + 1 >= args.size()) {
        parsed.problem = "--keep needs the number of nights to keep, 1 to 9";
        continue;
      }
      const std::string count = joined ? arg.substr(7) : args[++i];
      parsed.night.keep_nights = KeepCount(count);
      if (parsed.night.keep_nights == 0) parsed.problem = "--keep takes a number of nights from 1 to 9, not \"" + count + "\"";
    } else if (arg == "--undo") {
      parsed.night.undo = true;
    } else if (arg == "--force") {
      parsed.night.force = true;
    } else {
      parsed.request = Request::kUnknownOption;
      parsed.unknown = arg;
      return parsed;
    }
  }
  if (!help && !version && parsed.problem.empty()) parsed.problem = CheckNightOptions(parsed, night_option_after_node);
  if (!help && !version && !parsed.problem.empty()) parsed.request = Request::kUsageError;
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
    case Request::kUsageError:
      std::fprintf(stderr, "duskwork: %s\n%s", parsed.problem.c_str(), kUsageLine);
      std::fflush(stderr);
      return kExitUsageError;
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
  qc::DetectMultitasker();
  TerminalConsole console(stdout, DetectConsoleMode());
  OutputUnit unit;
  unit.local = &console;
  EndHandler end_handler(unit);
  ConsoleScreen screen(unit, console);
  return RunDuskwork(parsed.run_args, screen, unit, parsed.night);
}

}  // namespace qm
