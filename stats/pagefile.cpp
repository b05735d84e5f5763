// The page's crash rule: the new page is written to a temporary file that
// is created here, exclusively (so never through a link someone planted
// under that name), beside the target in the same directory, flushed to the
// disk, and then renamed over the target, and the directory is flushed. A
// crash or a full disk at any point leaves the old page (or none) under the
// target's name and at most a stray temporary file; a failure removes the
// temporary file. The page is a host file outside the board, so this is
// plain POSIX, not the DOS file layer.

#include "stats/pagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qst {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw PageError("cannot " + what + " " + path + ": " + std::strerror(error));
}

void WriteAll(int fd, std::string_view bytes, const std::string& temp) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) Fail("write", temp, errno);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// A file readable by the web server as the umask allows, like one written
// with a shell's redirection; mkstemp would leave it 0600.
void GiveUsualMode(int fd, const std::string& temp) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) Fail("set the mode of", temp, errno);
}

void SyncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("open the directory", directory, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL) Fail("flush the directory", directory, error);
}

}  // namespace

void WritePage(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.back() == '/') throw PageError("the page needs a file name, not \"" + path + "\"");
  const std::string directory = DirectoryOf(path);
  const size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(prefix.size());
  std::string temp = prefix + "." + name + ".XXXXXX";
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) Fail("create a temporary file in", directory, errno);
  temp = pattern.data();
  try {
    GiveUsualMode(fd, temp);
    WriteAll(fd, bytes, temp);
    if (::fsync(fd) != 0) Fail("flush", temp, errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) Fail("close", temp, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) Fail("rename the page to", path, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  SyncDirectory(directory);
}

}  // namespace qst
