// Crash rule: these calls change one name each (a link, a rename, a
// removal), so a kill leaves each name as it was or as it is to be; the
// callers' own rules say why every such state is one they finish or undo.

#include "platform/dosentry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/asciitext.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/hostcalls.h"
#include "platform/namechanges.h"

namespace qp {
namespace {

// Never returns, which lets the bool functions below end in a call to it without a return value.
[[noreturn]] void Fail(int error_number, const std::string& operation, std::string_view label) {
  ThrowDos(DosCodeFromErrno(error_number), operation, std::string(label));
}

// kLink can only come out of an lstat result, because stat reports what the link leads to.
EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

bool NotThere(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

// Reads errno, so nothing that may change it can come between the host call and this. An absent
// name gives an Entry with kNothing and a zeroed status.
Entry Looked(int result, const struct stat& status, const std::string& operation, std::string_view label) {
  Entry entry;
  if (result != 0) {
    if (NotThere(errno)) return entry;
    Fail(errno, operation, label);
  }
  entry.kind = KindOf(status.st_mode);
  entry.status = status;
  return entry;
}

}  // namespace

Entry LookAtHostEntry(const std::string& host_path, const std::string& operation, std::string_view label) {
  struct stat status {};
  const int result = host::Lstat(host_path, &status);
  return Looked(result, status, operation, label);
}

// A link to nowhere comes back as kNothing, since stat fails with ENOENT on the missing target.
Entry LookThroughHostPath(const std::string& host_path, const std::string& operation, std::string_view label) {
  struct stat status {};
  const int result = host::Stat(host_path, &status);
  return Looked(result, status, operation, label);
}

Entry LookAtEntry(std::string_view dos_path, const std::string& operation) {
  std::string host_path;
  try {
    host_path = HostPath(dos_path, Lookup::kExisting, operation);
  } catch (const DosError& error) {
    // HostPath reports a missing name by throwing, so codes 2 and 3 become an empty Entry here.
    // Others, such as 5 for two host spellings, go on to the caller.
    if (error.code() == kFileNotFound || error.code() == kPathNotFound) return {};
    throw;
  }
  return LookAtHostEntry(host_path, operation, FullDosPath(dos_path));
}

// An existing target is not replaced: link fails with EEXIST, which takes the default branch and
// ends as error 5, not as false.
bool LinkHostEntry(const std::string& from_host, const std::string& to_host, const std::string& operation,
                   std::string_view label) {
  if (noted::Link(from_host, to_host) == 0) return true;
  const int error_number = errno;
  switch (error_number) {
    case EXDEV:    // another file system (a drive mapped elsewhere)
    case EPERM:    // a file system without hard links
    case ENOTSUP:  // (EOPNOTSUPP is the same number on Linux)
    case EMLINK:   // the file has as many links as it may
      return false;
    default:
      Fail(error_number, operation, label);
  }
}

// Does not look at the target first, and rename replaces an existing file. A caller that must keep
// the target has to check beforehand.
void RenameHostEntry(const std::string& from_host, const std::string& to_host, const std::string& operation,
                     std::string_view label) {
  if (noted::Rename(from_host, to_host) != 0) Fail(errno, operation, label);
}

bool UnlinkHostEntry(const std::string& host_path, const std::string& operation, std::string_view label) {
  if (noted::Unlink(host_path) == 0) return true;
  // Narrower than NotThere: ENOTDIR is thrown here, as error 3.
  if (errno == ENOENT) return false;
  Fail(errno, operation, label);
}

void RemoveOwnDirectory(std::string_view dos_directory) {
  const std::string full = FullDosPath(dos_directory);
  const std::string host_path = HostPath(dos_directory, Lookup::kExisting, "erase");
  // Only a directory of our own is emptied: a symbolic link (or anything
  // else) under its name would lead the removal to files elsewhere.
  struct stat status {};
  if (host::Lstat(host_path, &status) != 0) Fail(errno, "erase", full);
  if (!S_ISDIR(status.st_mode)) ThrowDos(kAccessDenied, "erase", full);
  std::vector<std::string> names;
  if (!host::ReadDirectoryNames(host_path, names)) Fail(errno, "erase", full);
  for (const std::string& name : names) {
    // A name that vanished since the listing is fine. A subdirectory is not descended into: unlink
    // fails on it, and the files removed before it stay removed.
    if (noted::Unlink(host_path + "/" + name) != 0 && errno != ENOENT) {
      Fail(errno, "erase", full + "\\" + AsciiUpper(name));
    }
  }
  // rmdir takes only an empty directory, so a file added after the listing makes this fail instead
  // of being lost.
  if (noted::Rmdir(host_path) != 0) Fail(errno, "erase", full);
}

// A missing directory throws from HostPath instead of giving false.
bool RemoveDirectoryIfEmpty(std::string_view dos_directory) {
  const std::string host_path = HostPath(dos_directory, Lookup::kExisting, "erase");
  if (noted::Rmdir(host_path) == 0) return true;
  // POSIX allows either ENOTEMPTY or EEXIST for a directory with entries. Letting rmdir decide
  // leaves no gap between a check and the removal.
  if (errno == ENOTEMPTY || errno == EEXIST || errno == EBUSY) return false;
  Fail(errno, "erase", FullDosPath(dos_directory));
}

void CutBackHostFile(const std::string& host_path, uint64_t size, int64_t mtime_ns, std::string_view label) {
  const int fd = host::Open(host_path, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) Fail(errno, "open", label);
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  // Splits nanoseconds into the two timespec fields: 1500000000 becomes 1 s and 500000000 ns.
  times[1].tv_sec = static_cast<time_t>(mtime_ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(mtime_ns % 1000000000);
  // The cut comes first because ftruncate itself updates the modification time and would overwrite
  // a stamp set earlier.
  if (host::Ftruncate(fd, static_cast<off_t>(size)) != 0 || host::Futimens(fd, times) != 0) {
    // Kept before Close, which may change errno.
    const int failure = errno;
    host::Close(fd);
    Fail(failure, "write", label);
  }
  if (host::Close(fd) != 0) Fail(errno, "close", label);
}

void RestoreModeAndOwner(const std::string& host_path, mode_t mode, uid_t owner, gid_t group) {
  // O_NONBLOCK keeps the open from waiting for a writer if a named pipe stands under the name.
  const int fd = host::Open(host_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  // The mask drops the file type bits of an st_mode: 0100644 becomes 0644.
  host::Fchmod(fd, mode & 07777);
  struct stat now {};
  if (host::Fstat(fd, &now) == 0 && (now.st_uid != owner || now.st_gid != group)) host::Fchown(fd, owner, group);
  host::Close(fd);
}

bool IsRunnableProgram(const std::string& host_path) {
  struct stat info {};
  // The regular-file test is needed because directories carry execute bits too, meaning search.
  return host::Stat(host_path, &info) == 0 && S_ISREG(info.st_mode) && host::Access(host_path, X_OK) == 0;
}

std::string HostWorkingDirectory() { return host::Getcwd(); }

bool ListHostDirectory(const std::string& host_path, std::vector<std::string>& names) {
  return host::ReadDirectoryNames(host_path, names);
}

int64_t FileStampSeconds() { return host::FileStampClock().tv_sec; }

int64_t FileStampMilliseconds() {
  const struct timespec now = host::FileStampClock();
  // Widened before multiplying so that a narrow time_t cannot overflow. The rest is cut, not
  // rounded: 5 s and 250999999 ns give 5250.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace qp
