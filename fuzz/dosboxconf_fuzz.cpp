// The emulator's configuration on arbitrary text. Beyond "no crash": the
// reader refuses only with a setup line, and every drive it accepts is a
// resolved absolute host directory that the text really named, each letter
// once, so that no guess about a mount ever reaches the drive map.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/doserror.h"
#include "platform/dosboxconf.h"
#include "tests/support/fuzzscratch.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

void BuildTree() {
  const std::string& root = qt::ScratchRoot();
  qt::MakeHostDir(root + "/bbs/conf");
  qt::MakeHostDir(root + "/my bbs");
  qt::WriteHostFile(root + "/disk.img", "image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool built = (BuildTree(), true);
  (void)built;
  const std::string& root = qt::ScratchRoot();
  // "@" in the input stands for the scratch root, so that absolute paths
  // that exist are within the fuzzer's reach.
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
    text.replace(at, 1, root);
  }
  qp::ConfiguredMounts mounts;
  try {
    qp::ReadAutoexecMounts(root + "/bbs/conf/board.conf", text, root, mounts);
  } catch (const qp::SetupError& error) {
    Check(error.exit_code() == 3);
    Check(std::string(error.what()).find('\n') == std::string::npos);
    return 0;
  }
  std::string letters;
  for (const qp::Drive& drive : mounts.drives) {
    Check(drive.letter >= 'A' && drive.letter <= 'Z');
    Check(letters.find(drive.letter) == std::string::npos);
    letters += drive.letter;
    Check(!drive.host_root.empty() && drive.host_root[0] == '/');
    Check(drive.host_root.find("/./") == std::string::npos && drive.host_root.find("/../") == std::string::npos);
    Check(drive.host_root != root + "/disk.img");
  }
  return 0;
}
