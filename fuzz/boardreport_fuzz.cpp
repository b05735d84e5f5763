// The two report programs over an arbitrary board: quarnell-check (text and
// JSON) and quarnell-stats (text and JSON) read STATUS.DAT, USER.LST,
// NAMES.LST, BOARDS.DAT, ZLOG.DAT, a base GENERAL (.BRD, .MIX) and the list
// of a kept night (NIGHTS\1\NIGHT.LST), each the fuzzer's bytes, cut by
// qt::kSeparator. The three paths of the system record are set to the
// scratch board's, so that the programs reach the other files.
// Beyond "no crash": each program ends with one of its own exit codes, the
// board's files are byte for byte what they were (both only read), and a
// JSON report is one object.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "check/program.h"
#include "stats/program.h"
#include "tests/support/fuzzscratch.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Where each part of the input goes, below the scratch root.
constexpr std::array<const char*, 8> kFiles = {
    "/BBS/STATUS.DAT",      "/BBS/GFILES/USER.LST",   "/BBS/GFILES/NAMES.LST",
    "/BBS/GFILES/BOARDS.DAT", "/BBS/GFILES/ZLOG.DAT", "/BBS/MSGS/GENERAL.BRD",
    "/BBS/MSGS/GENERAL.MIX",  "/BBS/NIGHTS/1/NIGHT.LST",
};

bool IsOneObject(const std::string& text) {
  const size_t first = text.find_first_not_of(" \n");
  const size_t last = text.find_last_not_of(" \n");
  return first != std::string::npos && text[first] == '{' && text[last] == '}';
}

template <class Run>
void RunReport(Run run, std::vector<std::string> args, std::initializer_list<int> codes) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = run(args, qc::ProgramOutput{out, err});
  bool known = false;
  for (int allowed : codes) known = known || code == allowed;
  Check(known);
  const bool json = !args.empty() && args[0] == "--json";
  // A report that could not run at all says so on err and shows nothing.
  if (json && !out.str().empty()) Check(IsOneObject(out.str()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qt::ScratchRoot();
  qt::SilenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = qt::SplitInput(data, size, kFiles.size());
  parts[0] = qt::WithScratchPaths(parts[0]);
  const std::string root = qt::ScratchRoot();
  qt::ClearScratch();
  for (const char* dir : {"/BBS/GFILES", "/BBS/MSGS", "/BBS/TRAP", "/BBS/NIGHTS/1"}) qt::MakeHostDir(root + dir);
  qt::WriteHostFile(root + "/BBS/TRAP/S1OP.LOG", "a day\r\n");
  for (size_t i = 0; i < kFiles.size(); ++i) qt::WriteHostFile(root + kFiles[i], parts[i]);
  if (chdir((root + "/BBS").c_str()) != 0) std::abort();

  RunReport(qk::RunCheck, {}, {qk::kHealthy, qk::kProblemsFound, qk::kCouldNotRun});
  RunReport(qk::RunCheck, {"--json"}, {qk::kHealthy, qk::kProblemsFound, qk::kCouldNotRun});
  RunReport(qst::RunStats, {}, {qst::kShown, qst::kPartlyShown, qst::kCouldNotRun});
  RunReport(qst::RunStats, {"--json"}, {qst::kShown, qst::kPartlyShown, qst::kCouldNotRun});

  for (size_t i = 0; i < kFiles.size(); ++i) Check(qt::ReadHostFile(root + kFiles[i]) == parts[i]);
  return 0;
}
