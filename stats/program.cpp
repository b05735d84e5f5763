#include "stats/program.h"

#include "common/boardhint.h"
#include "common/options.h"
#include "platform/colours.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "stats/board.h"
#include "stats/pagefile.h"
#include "stats/render.h"

namespace qst {

namespace {

constexpr qc::OptionRow kOptionRows[] = {
    {"--ascii", "bars drawn with ASCII characters"},
    {"--json", "one JSON object for scripts instead of the text"},
    {"--html FILE", "write the figures as one self-contained page to FILE\n"
                    "(replaced whole); nothing else is printed unless --json"},
    {"-h, --help", "this text"},
    {"--version", "the version"},
};
constexpr qc::OptionTable kOptions{.rows = kOptionRows, .column = 13, .operands = false};

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  const std::string usage = " (see quarnell-stats --help)";
  const qc::CommandLine line = qc::ReadCommandLine(kOptions, args);
  switch (line.error) {
    case qc::CommandLine::Error::kNoValue:  // --html is the one option with a value
      parsed.error = "quarnell-stats: " + line.wrong + " needs the name of the page to write" + usage;
      return parsed;
    case qc::CommandLine::Error::kUnknown:
      parsed.error = "quarnell-stats: " + qc::RefusalOf(line) + usage;
      return parsed;
    case qc::CommandLine::Error::kNone:
      break;
  }
  parsed.options.json = line.Given("--json");
  parsed.options.ascii = line.Given("--ascii");
  parsed.options.html = line.Value("--html");
  parsed.options.help = line.Given("--help");
  parsed.options.version = line.Given("--version");
  return parsed;
}

std::string HelpText() {
  return "Usage: quarnell-stats [--ascii] [--json] [--html FILE]\n"
         "\n"
         "Shows a Quarnell BBS board's history and changes nothing: start it in the\n"
         "board's home directory (where status.dat lies), with the drive map\n"
         "(QUARNELL_DOSBOX_CONF or QUARNELL_DRIVES) set as for duskwork. It reads\n"
         "ZLOG.DAT (every closed day), USER.LST, BOARDS.DAT and the message bases:\n"
         "totals and daily averages of the last 30 days and of all\n"
         "time, the busiest day, a bar chart a counter, the users by security level,\n"
         "and per base the messages, the bytes and what the next pack reclaims.\n"
         "\n" +
         qc::OptionHelp(kOptions) +
         "\n"
         "Exit codes: 0 shown, 1 shown but some file could not be read, 2 could not\n"
         "run or could not write its output.\n";
}

std::string VersionText() { return "quarnell-stats " QUARNELL_VERSION "\n"; }

namespace {

bool Written(qc::ProgramOutput& output, const std::string& text) {
  int error = 0;
  if (qc::WriteWhole(output.out, text, error)) return true;
  output.err << "quarnell-stats: the output could not be written\n";
  return false;
}

int ShowBoard(const Options& options, qc::ProgramOutput& output) {
  const std::optional<BoardFigures> read =
      qc::ReadOrRefuse<CannotRead>([] { return ReadBoard(); }, output.err, "quarnell-stats: cannot read the board: ");
  if (!read) {
    qc::ShowBoardNotFoundHint("quarnell-stats", output.err);
    return kCouldNotRun;
  }
  const BoardFigures& figures = *read;
  if (options.html) {
    try {
      WritePage(*options.html, RenderHtml(figures));
    } catch (const PageError& error) {
      output.err << "quarnell-stats: " << error.what() << "\n";
      return kCouldNotRun;
    }
  }
  if (options.json) {
    if (!Written(output, RenderJson(figures))) return kCouldNotRun;
  } else if (!options.html) {
    if (!Written(output, RenderText(figures, TextStyle{qp::ColoursWanted(output.terminal), options.ascii}))) {
      return kCouldNotRun;
    }
  }
  return figures.problems.empty() ? kShown : kPartlyShown;
}

}  // namespace

int RunStats(const std::vector<std::string>& args, qc::ProgramOutput output) {
  ParsedArguments parsed = ParseArguments(args);
  if (!parsed.error.empty()) {
    output.err << parsed.error << "\n" << HelpText().substr(0, HelpText().find('\n') + 1);
    return kCouldNotRun;
  }
  if (parsed.options.help) return Written(output, HelpText()) ? kShown : kCouldNotRun;
  if (parsed.options.version) return Written(output, VersionText()) ? kShown : kCouldNotRun;
  return ShowBoard(parsed.options, output);
}

int StatsProgram(int argc, char** argv) {
  // Made only when the board is read.
  qp::UseDriveSettings(qp::DriveSettings::FromEnvironment());
  return RunStats(std::vector<std::string>(argv + 1, argv + argc), qc::StandardProgramOutput());
}

}  // namespace qst
