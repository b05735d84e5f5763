// The page's crash rule is that of every replaced host file
// (platform/hostfile.cpp): a reader sees the old page or the new one.

#include "stats/pagefile.h"

#include "platform/hostfile.h"

namespace qst {

void WritePage(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.back() == '/') throw PageError("the page needs a file name, not \"" + path + "\"");
  try {
    qp::ReplaceHostFile(path, bytes, "the page");
  } catch (const qp::HostFileError& error) {
    throw PageError(error.what());
  }
}

}  // namespace qst
