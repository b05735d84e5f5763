#pragma once
// The quarnell-stats program: its arguments, its output and its exit codes.

#include <optional>
#include <string>
#include <vector>

#include "common/reportprogram.h"

namespace qst {

enum ExitCode : int {
  kShown = 0,
  kPartlyShown = 1,  // some file could not be read; the rest is shown
  kCouldNotRun = 2,
};

struct Options {
  bool json = false;
  bool ascii = false;
  std::optional<std::string> html;  // host path of the page to write
  bool help = false;
  bool version = false;
};

struct ParsedArguments {
  Options options;
  std::string error;  // empty when the arguments are good
};
ParsedArguments ParseArguments(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

// Reads the board in the current directory and shows its figures; returns
// the exit code.
int RunStats(const std::vector<std::string>& args, qc::ProgramOutput output);

// RunStats with the command line and the standard streams of this process:
// the body of main.
int StatsProgram(int argc, char** argv);

}  // namespace qst
