// quarnell-stats: the board's history, users and bases as text, JSON or a
// page, read from the board in the current directory.

#include <string>
#include <vector>

#include "platform/doserror.h"
#include "stats/program.h"

namespace {

int Body(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return qst::RunStats(args, qc::StandardProgramOutput());
}

}  // namespace

int main(int argc, char** argv) { return qp::RunGuarded(Body, argc, argv); }
