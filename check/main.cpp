// quarnell-check: a read-only health report of the board in the current
// directory, with a forecast of the next pack.

#include <string>
#include <vector>

#include "check/program.h"
#include "platform/doserror.h"

namespace {

int Body(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return qk::RunCheck(args, qc::StandardProgramOutput());
}

}  // namespace

int main(int argc, char** argv) { return qp::RunGuarded(Body, argc, argv); }
