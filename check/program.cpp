#include "check/program.h"

#include <cstring>

#include "check/boardcheck.h"
#include "check/filefindings.h"
#include "check/render.h"
#include "check/statuscheck.h"
#include "common/boardhint.h"
#include "common/options.h"
#include "platform/colours.h"
#include "platform/doserror.h"
#include "platform/dospath.h"

namespace qk {
namespace {

constexpr char kUsageLine[] = "Usage: quarnell-check [--json]";

constexpr qc::OptionRow kOptionRows[] = {
    {"--json", "one JSON object for scripts instead of the readable report"},
    {"-h, --help", "this text"},
    {"--version", "the program and its version"},
};
// It takes no operands.
constexpr qc::OptionTable kOptions{.rows = kOptionRows, .column = 11, .operands = false};

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  const qc::CommandLine line = qc::ReadCommandLine(kOptions, args);
  if (line.error != qc::CommandLine::Error::kNone) {
    parsed.error =
        "quarnell-check: " + qc::RefusalOf(line) + "\n" + kUsageLine + "  (quarnell-check --help tells more)";
    return parsed;
  }
  parsed.options.json = line.Given("--json");
  parsed.options.help = line.Given("--help");
  parsed.options.version = line.Given("--version");
  return parsed;
}

std::string HelpText() {
  return std::string(kUsageLine) +
         "\n"
         "\n"
         "Checks a Quarnell BBS board and changes nothing: start it in the board's home\n"
         "directory (where status.dat lies), with the drive map (QUARNELL_DOSBOX_CONF\n"
         "or QUARNELL_DRIVES) set as for duskwork.\n"
         "It reads status.dat and the nine directories it names, USER.LST, NAMES.LST,\n"
         "ZLOG.DAT, BOARDS.DAT and every message base, and tells what the next pack\n"
         "(duskwork 1 p) would keep, drop, trim, renumber and reclaim.\n"
         "\n" +
         qc::OptionHelp(kOptions) +
         "\n"
         "Exit codes: 0 no problems found, 1 problems found, 2 the check could not run.\n";
}

std::string VersionText() { return "quarnell-check " QUARNELL_VERSION "\n"; }

namespace {

// A report that did not reach standard output (a full disk, a closed pipe)
// is a check that could not run, not a healthy board.
int Deliver(qc::ProgramOutput& output, const std::string& text, int code) {
  int error = 0;
  if (qc::WriteWhole(output.out, text, error)) return code;
  output.err << "quarnell-check: cannot write the report to standard output"
             << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
  output.err.flush();
  return kCouldNotRun;
}

int ReportBoard(const Options& options, qc::ProgramOutput& output) {
  const std::optional<Report> report =
      qc::ReadOrRefuse<CannotCheck>([] { return CheckBoard(); }, output.err, "quarnell-check: cannot check: ");
  if (!report) {
    qc::ShowBoardNotFoundHint("quarnell-check", output.err);
    return kCouldNotRun;
  }
  const std::string text = options.json ? RenderJson(*report) : RenderText(*report, qp::ColoursWanted(output.terminal));
  return Deliver(output, text, report->healthy() ? kHealthy : kProblemsFound);
}

}  // namespace

int RunCheck(const std::vector<std::string>& args, qc::ProgramOutput output) {
  ParsedArguments parsed = ParseArguments(args);
  if (!parsed.error.empty()) {
    output.err << parsed.error << "\n";
    return kCouldNotRun;
  }
  if (parsed.options.help) {
    return Deliver(output, HelpText(), kHealthy);
  }
  if (parsed.options.version) {
    return Deliver(output, VersionText(), kHealthy);
  }
  return ReportBoard(parsed.options, output);
}

int CheckProgram(int argc, char** argv) {
  // Made only when the report needs its first DOS path.
  qp::UseDriveSettings(qp::DriveSettings::FromEnvironment());
  return RunCheck(std::vector<std::string>(argv + 1, argv + argc), qc::StandardProgramOutput());
}

}  // namespace qk
