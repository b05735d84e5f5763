#pragma once
// The quarnell-check program: its arguments, its output and its exit codes.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

struct ProgramOutput {
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;  // standard output is a terminal (colours unless NO_COLOR)
};

// Checks the board in the current directory and writes the report; returns
// the exit code. Every failure that stops the check is one line on err and
// exit code 2.
int RunCheck(const std::vector<std::string>& args, ProgramOutput output);

}  // namespace qk
