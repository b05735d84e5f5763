#include "maint/program.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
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
#include "maint/serve.h"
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
    {"--keep N", "keep what the night changes, so that the last N nights (1 to 9)\ncan be undone; before the node"},
    {"--undo", "put the board back as it was before the newest kept night"},
    {"--force", "with --undo: also when the board has changed those files since"},
    {"-q, --quiet", "nothing on a good night (for cron); failures on standard error"},
    {"--serve", "run the nights that the nodes' night.bat asks for, until stopped"},
    {"--wait S", "with --serve: the full night waits at most S seconds (120)\nfor the other nodes to ask"},
    {"--nodes 2,3", "with --serve: the other nodes due to ask; else those that\nasked the night before"},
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
    "252 --undo changed nothing, 2 an unknown option, any other the DOS error\n"
    "number of the \"Runtime error\" line. See duskwork(1).\n";

// Standard output that cannot take the text is the same stop as a console
// line that cannot be written.
void WriteToStandardOutput(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    qp::ThrowDos(qp::DosCodeFromErrno(errno), "write", "CON");
  }
}

int RefuseUsage(const std::string& why) {
  std::fprintf(stderr, "duskwork: %s\n%s", why.c_str(), kUsageLine);
  std::fflush(stderr);
  return kExitUsageError;
}

// The help, the version or the refusal of an unknown option.
int AnswerOption(const qc::CommandLine& line) {
  if (line.error != qc::CommandLine::Error::kNone) return RefuseUsage(qc::RefusalOf(line));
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

// Whether --keep, --undo or --force stands after the node: the options of
// a night go before it, so that "duskwork 1 p" keeps its meaning whatever
// follows.
bool NightOptionAfterNode(const std::vector<std::string>& args) {
  bool node_seen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool night_option = arg == "--keep" || arg.starts_with("--keep=") || arg == "--undo" || arg == "--force";
    if (night_option && node_seen) return true;
    if (arg == "--keep") ++i;  // its value
    if (!arg.empty() && arg[0] != '-') node_seen = true;
  }
  return false;
}

// The night's options, or why they make no sense.
std::string ReadNightOptions(const qc::CommandLine& line, const std::vector<std::string>& args,
                             NightOptions& night) {
  if (const std::optional<std::string> count = line.Value("--keep")) {
    if (count->size() != 1 || (*count)[0] < '1' || (*count)[0] > '9') {
      return "--keep takes a number of nights from 1 to 9, not \"" + *count + "\"";
    }
    night.keep_nights = (*count)[0] - '0';
  }
  night.undo = line.Given("--undo");
  night.force = line.Given("--force");
  if (NightOptionAfterNode(args)) return "--keep, --undo and --force go before the node";
  if (night.undo && night.keep_nights > 0) return "--keep and --undo do not go together";
  if (night.force && !night.undo) return "--force goes with --undo only";
  if (night.undo && !line.operands.empty()) return "--undo takes no node: it undoes the newest kept night";
  return {};
}

// duskwork --serve and its two options, alone on the line.
int Serve(const qc::CommandLine& line, const std::vector<std::string>& args) {
  ServeOptions serve;
  for (const std::string& arg : args) {
    if (arg == "--serve" || arg == "--wait" || arg.starts_with("--wait=") || arg == "--nodes" ||
        arg.starts_with("--nodes=")) {
      continue;
    }
    if (!arg.empty() && arg[0] == '-') return RefuseUsage("--serve goes with --wait and --nodes only");
  }
  if (!line.operands.empty()) return RefuseUsage("--serve takes no node: the nodes ask for their nights");
  if (const std::optional<std::string> seconds = line.Value("--wait")) {
    if (const std::string problem = ReadIdleWait(*seconds, serve); !problem.empty()) return RefuseUsage(problem);
  }
  if (const std::optional<std::string> nodes = line.Value("--nodes")) {
    if (const std::string problem = ReadNodeList(*nodes, serve); !problem.empty()) return RefuseUsage(problem);
  }
  // The nights it runs resolve the board through the drive map: one that
  // cannot stops here, before the first node asks.
  qp::UseDriveSettings(qp::DriveSettings::FromEnvironment());
  try {
    qp::CurrentDosDirectory();
  } catch (const qp::CurrentDirectoryError& error) {
    return RefuseCurrentDirectory(error);
  }
  return ServeNights(serve);
}

int RunOnConsole(const std::vector<std::string>& operands, const NightOptions& night) {
  TerminalConsole console(stdout, DetectConsoleMode());
  OutputUnit unit;
  unit.local = &console;
  EndHandler end_handler(unit);
  ConsoleScreen screen(unit, console);
  return RunDuskwork(operands, screen, unit, night);
}

// Nothing on standard output; a night that fails says so on standard error
// with the same "Runtime error" line and exit code as a run that shows all.
int RunQuietly(const std::vector<std::string>& operands, const NightOptions& night) {
  QuietConsole console;
  OutputUnit unit;
  unit.local = &console;
  EndHandler end_handler(unit);
  QuietScreen screen;
  try {
    return RunDuskwork(operands, screen, unit, night);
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
  if (line.Given("--serve")) return Serve(line, args);
  if (line.Value("--wait") || line.Value("--nodes")) return RefuseUsage("--wait and --nodes go with --serve");
  NightOptions night;
  if (const std::string problem = ReadNightOptions(line, args, night); !problem.empty()) return RefuseUsage(problem);
  qp::UseDriveSettings(qp::DriveSettings::FromEnvironment());
  qc::DetectMultitasker();
  try {
    return line.Given("--quiet") ? RunQuietly(line.operands, night) : RunOnConsole(line.operands, night);
  } catch (const qp::CurrentDirectoryError& error) {
    return RefuseCurrentDirectory(error);
  }
}

}  // namespace qm
