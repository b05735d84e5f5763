#include "common/text.h"

#include "platform/dirsearch.h"
#include "platform/doserror.h"

namespace qc {

std::string NumberText(int64_t value) { return std::to_string(value); }

std::string RemoveBlanks(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

bool FileExists(std::string_view dos_name) {
  try {
    return !qp::FindEntries(RemoveBlanks(dos_name), qp::kAttrAll).empty();
  } catch (const qp::SetupError&) {
    // No drive to look on: nothing there. Every program has read the map
    // before its first file, so only a caller outside a run meets this.
    return false;
  }
}

}  // namespace qc
