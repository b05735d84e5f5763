// duskwork nodenumber [p]: the nightly maintenance run of one node.

#include <cstdio>
#include <string>
#include <vector>

#include "common/multitasker.h"
#include "maint/console.h"
#include "maint/output.h"
#include "maint/run.h"
#include "platform/doserror.h"

namespace {

int Duskwork(int argc, char** argv) {
  qc::DetectMultitasker();
  qm::TerminalConsole console(stdout, qm::DetectConsoleMode());
  qm::OutputUnit unit;
  unit.local = &console;
  qm::EndHandler end_handler(unit);
  qm::ConsoleScreen screen(unit, console);
  return qm::RunDuskwork(std::vector<std::string>(argv + 1, argv + argc), screen, unit);
}

}  // namespace

int main(int argc, char** argv) { return qp::RunGuarded(Duskwork, argc, argv); }
