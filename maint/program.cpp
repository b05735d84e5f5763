#include "maint/program.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/multitasker.h"
#include "maint/console.h"
#include "maint/output.h"
#include "maint/run.h"

namespace qm {

int DuskworkProgram(int argc, char** argv) {
  qc::DetectMultitasker();
  TerminalConsole console(stdout, DetectConsoleMode());
  OutputUnit unit;
  unit.local = &console;
  EndHandler end_handler(unit);
  ConsoleScreen screen(unit, console);
  return RunDuskwork(std::vector<std::string>(argv + 1, argv + argc), screen, unit);
}

}  // namespace qm
