#pragma once
// The quarnell-check program: its arguments, its output and its exit codes.

#include <optional>
#include <string>
#include <vector>

#include "common/reportprogram.h"

namespace qk {

enum ExitCode : int {
  kHealthy = 0,
  kProblemsFound = 1,
  kCouldNotRun = 2,
};

struct Options {
  bool json = false;
  bool help = false;
  bool version = false;
};

// The options, or the line that says what is wrong with them.
struct ParsedArguments {
  Options options;
  std::string error;  // empty when the arguments are good
};
ParsedArguments ParseArguments(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

// Checks the board in the current directory and writes the report; returns
// the exit code. Every failure that stops the check is one line on err and
// exit code 2.
int RunCheck(const std::vector<std::string>& args, qc::ProgramOutput output);

// RunCheck with the command line and the standard streams of this process:
// the body of main.
int CheckProgram(int argc, char** argv);

}  // namespace qk
