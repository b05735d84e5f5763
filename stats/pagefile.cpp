// The page's crash rule is that of every replaced host file
// (platform/hostfile.cpp): a reader sees the old page or the new one.

#include "stats/pagefile.h"

#include "platform/hostfile.h"

namespace qst {
namespace {

// A new page is readable by the web server that serves it, whatever the
// umask; a page replaced keeps the mode the sysop gave it.
constexpr unsigned kNewPageMode = 0644;

}  // namespace

void WritePage(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.back() == '/') throw PageError("the page needs a file name, not \"" + path + "\"");
  try {
    qp::ReplaceHostFile(path, bytes, "the page", kNewPageMode);
  } catch (const qp::HostFileError& error) {
    throw PageError(error.what());
  }
}

}  // namespace qst
