// Crash rule: a file of ours is replaced through a temporary name, flushed
// and renamed, so a kill leaves the old file or the new one (and perhaps the
// temporary, which the next replacement truncates).

#include "platform/ownfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/hostcalls.h"
#include "platform/namechanges.h"

namespace qp {
namespace {

// Reads at most `limit` + 1 bytes of an open file.
bool ReadUpTo(int fd, size_t limit, std::string& bytes) {
  bytes.clear();
  char buffer[64];
  while (bytes.size() <= limit) {
    const ssize_t got = host::Read(fd, buffer, std::min(sizeof buffer, limit + 1 - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Creates a scratch file of this program's own afresh: whatever stands
// under its name (one left by a kill, a link, a named pipe) goes first, so
// that nothing is written through a link or waited on.
int CreateAfresh(const std::string& name, int flags, mode_t mode) {
  if (noted::Unlink(name) != 0 && errno != ENOENT) return -1;
  return noted::Open(name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
}

}  // namespace

bool ReplaceOwnFile(const std::string& name, const std::string& temporary, const std::string& text) {
  const int fd = CreateAfresh(temporary, O_WRONLY, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t wrote = host::Write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      ok = false;
    } else {
      done += static_cast<size_t>(wrote);
    }
  }
  if (ok && host::Fsync(fd) != 0) ok = false;
  int failure = errno;
  if (host::Close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && noted::Rename(temporary, name) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    noted::Unlink(temporary);
    errno = failure;
  }
  return ok;
}

OwnRead ReadOwnFile(const std::string& name, size_t limit, std::string& bytes, struct stat* opened) {
  bytes.clear();
  const int fd = host::Open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? OwnRead::kNotThere : OwnRead::kOpenFailed;
  const bool read = (opened == nullptr || host::Fstat(fd, opened) == 0) && ReadUpTo(fd, limit, bytes);
  const int failure = errno;
  host::Close(fd);
  errno = failure;
  return read ? OwnRead::kRead : OwnRead::kReadFailed;
}

int LockOwnFile(const std::string& name) {
  const int fd = noted::Open(name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  struct stat held {};
  int failure = 0;
  if (host::Fstat(fd, &held) != 0) {
    failure = errno;
  } else if (!S_ISREG(held.st_mode)) {
    failure = EACCES;
  } else if (host::Flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failure = errno;
  }
  if (failure == 0) return fd;
  host::Close(fd);
  errno = failure;
  return -1;
}

int OpenUnnamedFile(const std::string& name) {
  const int fd = CreateAfresh(name, O_RDWR, 0600);
  if (fd < 0) return -1;
  if (noted::Unlink(name) != 0) {
    const int failure = errno;
    host::Close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

bool ReadFromStart(int fd, size_t keep_last, std::string& text) {
  text.clear();
  if (host::Lseek(fd, 0, SEEK_SET) != 0) return false;
  std::string part;
  while (ReadUpTo(fd, 65536, part) && !part.empty()) {
    text += part;
    if (text.size() > keep_last) text.erase(0, text.size() - keep_last);
  }
  return true;
}

void CloseOwnFile(int fd) { host::Close(fd); }

}  // namespace qp
