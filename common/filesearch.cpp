#include "common/filesearch.h"

#include "common/text.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"

namespace qc {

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
