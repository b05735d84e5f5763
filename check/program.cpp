#include "check/program.h"

#include <cstdlib>

#include "check/boardcheck.h"
#include "check/readonly.h"
#include "check/render.h"
#include "check/statuscheck.h"
#include "platform/doserror.h"

namespace qk {

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      parsed.options.json = true;
    } else if (arg == "--help" || arg == "-h") {
      parsed.options.help = true;
    } else if (arg == "--version") {
      parsed.options.version = true;
    } else {
      parsed.error = "quarnell-check: unknown argument \"" + arg + "\" (see quarnell-check --help)";
      return parsed;
    }
  }
  return parsed;
}

std::string HelpText() {
  return "Usage: quarnell-check [--json]\n"
         "\n"
         "Checks a Quarnell BBS board and changes nothing: start it in the board's home\n"
         "directory (where status.dat lies), with QUARNELL_DRIVES set as for duskwork.\n"
         "It reads status.dat and the nine directories it names, USER.LST, NAMES.LST,\n"
         "ZLOG.DAT, BOARDS.DAT and every message base, and tells what the next pack\n"
         "(duskwork 1 p) would keep, drop, trim, renumber and reclaim.\n"
         "\n"
         "  --json     one JSON object for scripts instead of the readable report\n"
         "  --help     this text\n"
         "  --version  the version\n"
         "\n"
         "Exit codes: 0 no problems found, 1 problems found, 2 the check could not run.\n";
}

std::string VersionText() { return "quarnell-check 4.4.0\n"; }

namespace {

bool ColourWanted(bool terminal) {
  const char* no_colour = std::getenv("NO_COLOR");
  return terminal && (no_colour == nullptr || *no_colour == '\0');
}

int ReportBoard(const Options& options, ProgramOutput& output) {
  Report report;
  try {
    report = CheckBoard();
  } catch (const qp::SetupError& error) {
    output.err << "quarnell-check: cannot check: " << error.what() << "\n";
    return kCouldNotRun;
  } catch (const CannotCheck& error) {
    output.err << "quarnell-check: cannot check: " << error.what() << "\n";
    return kCouldNotRun;
  } catch (const qp::DosError& error) {
    // A failure of the host itself (a read error), not a finding about a file.
    output.err << "quarnell-check: cannot check: " << error.what() << "\n";
    return kCouldNotRun;
  }
  output.out << (options.json ? RenderJson(report) : RenderText(report, ColourWanted(output.terminal)));
  return report.healthy() ? kHealthy : kProblemsFound;
}

}  // namespace

int RunCheck(const std::vector<std::string>& args, ProgramOutput output) {
  ParsedArguments parsed = ParseArguments(args);
  if (!parsed.error.empty()) {
    output.err << parsed.error << "\n";
    return kCouldNotRun;
  }
  if (parsed.options.help) {
    output.out << HelpText();
    return kHealthy;
  }
  if (parsed.options.version) {
    output.out << VersionText();
    return kHealthy;
  }
  return ReportBoard(parsed.options, output);
}

}  // namespace qk
