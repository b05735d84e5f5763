#include "platform/boardlock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/hostcalls.h"
#include "platform/namechanges.h"

namespace qp {
namespace {

// How often a lock file that was replaced under us is tried again.
constexpr int kAttempts = 20;

}  // namespace

BoardLock::~BoardLock() {
  if (file_fd_ >= 0) {
    RemoveOwnFile();
    host::Close(file_fd_);
  }
  if (home_fd_ >= 0) host::Close(home_fd_);
}

BoardLock::Outcome BoardLock::Acquire() {
  dos_name_ = FullDosPath(kBoardLockName);
  home_fd_ = host::Open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (home_fd_ < 0) Fail(errno);
  if (!LockedAtOnce(home_fd_)) return Outcome::kBusy;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    host_name_ = HostPath(kBoardLockName, Lookup::kCreates, "lock");
    if (CannotServe()) return Outcome::kCannotServe;
    // Read-only is enough for flock, so a lock file that a run as root
    // left behind serves the board's own user too. Never through a link.
    int fd = noted::Open(host_name_, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ELOOP) {
      // A link planted under our name: the link goes, never its target.
      if (noted::Unlink(host_name_) != 0) Fail(errno);
      continue;
    }
    if (fd < 0) Fail(errno);
    struct stat held {};
    const int error_number = host::Fstat(fd, &held) != 0 ? errno : S_ISREG(held.st_mode) ? 0 : EACCES;
    if (error_number != 0) {
      host::Close(fd);
      Fail(error_number);
    }
    if (!LockedAtOnce(fd)) {
      host::Close(fd);
      return Outcome::kBusy;
    }
    if (Named(held)) {
      file_fd_ = fd;
      held_ = held;
      return Outcome::kHeld;
    }
    host::Close(fd);
  }
  Fail(EAGAIN);
}

void BoardLock::RefuseUnusable() const { Fail(EACCES); }

void BoardLock::Release() {
  const int fd = file_fd_;
  file_fd_ = -1;
  const int removed = RemoveOwnFile();
  const int error_number = errno;
  host::Close(fd);
  if (removed != 0) ThrowDos(DosCodeFromErrno(error_number), "erase", dos_name_);
  const int home_fd = home_fd_;
  home_fd_ = -1;
  if (host::Close(home_fd) != 0) Fail(errno);
}

void BoardLock::Fail(int error_number) const { ThrowDos(DosCodeFromErrno(error_number), "lock", dos_name_); }

// A failure other than "held elsewhere" closes the descriptor before it
// throws, and forgets it, so that it is not closed twice.
bool BoardLock::LockedAtOnce(int& fd) const {
  if (host::Flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const int error_number = errno;
  if (error_number == EWOULDBLOCK) return false;
  host::Close(fd);
  fd = -1;
  Fail(error_number);
}

// What stands under the name must be a file that this run can remove as
// it ends (or nothing, or a link, which goes): a named pipe, a directory,
// a device, or a file the host will not let go would stop every run.
bool BoardLock::CannotServe() {
  struct stat named {};
  if (host::Lstat(host_name_, &named) != 0) {
    if (errno != ENOENT) Fail(errno);
    if (!HostForbidsRemoval(".")) return false;
    cannot_serve_ = "could not be removed after the run: the home directory is append-only or immutable";
  } else if (S_ISLNK(named.st_mode)) {
    return false;
  } else if (!S_ISREG(named.st_mode)) {
    cannot_serve_ = "is " + KindOfEntry(named.st_mode) + ", not a lock file: remove it";
  } else if (HostForbidsRemoval(kBoardLockName) || HostForbidsRemoval(".")) {
    cannot_serve_ = "cannot be removed after the run (it or the home directory is immutable or append-only)";
  } else {
    return false;
  }
  return true;
}

bool BoardLock::Named(const struct stat& held) const {
  struct stat named {};
  return host::Lstat(host_name_, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// The file goes only while it is still ours under the name: one that a
// sysop removed is no failure, and what someone put there since is not
// ours to remove. A failure to ask is a failure (-1 with errno), not "gone".
int BoardLock::RemoveOwnFile() const {
  struct stat named {};
  if (host::Lstat(host_name_, &named) != 0) return errno == ENOENT ? 0 : -1;
  if (named.st_dev != held_.st_dev || named.st_ino != held_.st_ino) return 0;
  return noted::Unlink(host_name_);
}

}  // namespace qp
