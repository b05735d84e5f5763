// The run of `duskwork 1` on an arbitrary STATUS.DAT, USER.LST and ZLOG.DAT
// (cut by qt::kSeparator). The three paths of the system record are set to
// the scratch board's, so that the run reaches the other files; every other
// byte is the fuzzer's. Beyond "no crash": a run that ends normally leaves
// a whole STATUS.DAT and a USER.LST of the same size.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "maint/console.h"
#include "maint/output.h"
#include "maint/run.h"
#include "platform/doserror.h"
#include "store/status.h"
#include "tests/support/fuzzscratch.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Up to 255 numbered logs are looked up one by one; a few show the
// rotation as well and keep the fuzzer fast.
constexpr int kSysopLogsBelow = 8;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qt::ScratchRoot();
  qt::SilenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = qt::SplitInput(data, size, 3);
  const std::string root = qt::ScratchRoot();
  qt::ClearScratch();
  qt::MakeHostDir(root + "/BBS/GFILES");
  qt::MakeHostDir(root + "/BBS/MSGS");
  qt::MakeHostDir(root + "/BBS/TRAP");
  qt::WriteHostFile(root + "/BBS/TRAP/S1OP.LOG", "a day\r\n");
  qt::WriteHostFile(root + "/BBS/STATUS.DAT", qt::WithScratchPaths(parts[0], kSysopLogsBelow));
  qt::WriteHostFile(root + "/BBS/GFILES/USER.LST", parts[1]);
  qt::WriteHostFile(root + "/BBS/GFILES/ZLOG.DAT", parts[2]);
  if (chdir((root + "/BBS").c_str()) != 0) std::abort();

  qm::TerminalConsole console(stdout, qm::ConsoleMode{});
  qm::OutputUnit unit;
  unit.local = &console;
  qm::ConsoleScreen screen(unit, console);
  int exit_code = -1;
  try {
    exit_code = qm::RunDuskwork({"1"}, screen, unit);
  } catch (const qp::DosError& error) {
    Check(error.code() == 100 || error.code() == 101 || error.code() == 2 || error.code() == 3 ||
          error.code() == 5);
    return 0;
  }
  Check(exit_code == 0);
  Check(qt::ReadHostFile(root + "/BBS/STATUS.DAT").size() == sizeof(qs::StatusRecord));
  Check(qt::ReadHostFile(root + "/BBS/GFILES/USER.LST").size() == parts[1].size());
  return 0;
}
