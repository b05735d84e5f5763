// Only a file, a link to one, or a new name is replaced: never a device or
// a named pipe standing at the path.
//
// The crash rule of a host file's replacement: the new contents go to a
// temporary file that is created here, exclusively (so never through a link
// someone planted under that name), beside the target in the same directory;
// it is flushed to the disk, renamed over the target, and then the directory
// is flushed (detail::CommitReplacement, the core that board files share).
// A crash or a full disk at any point leaves the old file (or none) under
// the target's name and at most a stray temporary file; a failure removes
// the temporary file.

#include "platform/hostfile.h"

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/dosfile.h"
#include "platform/hostcalls.h"
#include "platform/namechanges.h"

namespace qp {
namespace {

[[noreturn]] void Fail(std::string_view what, const std::string& path, int error) {
  throw HostFileError("cannot " + std::string(what) + " " + path + ": " + std::strerror(error));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ".NAME." and six letters or digits beside the target, created with
// O_EXCL so that an existing name, or a link under it, is never used: the
// same names mkstemp gives, with the mode a redirection gives.
int CreateTemporaryBeside(const std::string& path, std::string& temp) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = prefix + "." + path.substr(prefix.size()) + ".";
    for (int i = 0; i < 6; ++i) temp += kLetters[letter(random)];
    const int fd = noted::Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void WriteAll(int fd, std::string_view bytes, const std::string& temp) {
  while (!bytes.empty()) {
    ssize_t written = host::Write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) Fail("write", temp, errno);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// The path may name a file, a link to one (the link is replaced, not its
// target), or nothing yet. Anything else, a device or a named pipe above
// all, is refused: a rename would put the page in its place, and run as
// root that could replace /dev/sda.
void RequireFileOrNothing(const std::string& path) {
  struct stat named {};
  if (host::Lstat(path, &named) != 0) {
    if (errno == ENOENT) return;
    Fail("look at", path, errno);
  }
  if (S_ISREG(named.st_mode)) return;
  std::string what = KindOfEntry(named.st_mode);
  if (S_ISLNK(named.st_mode)) {
    struct stat target {};
    if (host::Stat(path, &target) != 0) {
      if (errno == ENOENT) return;  // the link itself is replaced: nothing is lost
      Fail("look at", path, errno);
    }
    if (S_ISREG(target.st_mode)) return;
    what = "a link to " + KindOfEntry(target.st_mode);
  }
  throw HostFileError(path + " is " + what + ", not a file: give a file name (an existing page, a link to one, "
                      "or a new name)");
}

}  // namespace

void ReplaceHostFile(const std::string& host_path, std::string_view bytes, std::string_view label,
                     std::optional<unsigned> new_file_mode) {
  const std::string directory = DirectoryOf(host_path);
  RequireFileOrNothing(host_path);
  std::string temp;
  const int fd = CreateTemporaryBeside(host_path, temp);
  if (fd < 0) Fail("create a temporary file in", directory, errno);
  try {
    if (new_file_mode) {
      // The mode of the file replaced (through a link, its target's), else
      // the one asked for; set on the temporary before it takes the name.
      // Its group too, which a web server may read it through, and under
      // root its owner: as far as the host lets this user give them.
      struct stat replaced {};
      const bool exists = host::Stat(host_path, &replaced) == 0 && S_ISREG(replaced.st_mode);
      if (exists && host::Fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
        if (errno != EPERM) Fail("set the owner of", temp, errno);
        // Not root: the group alone, when it is one of this user's.
        if (host::Fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0 && errno != EPERM) {
          Fail("set the group of", temp, errno);
        }
      }
      const mode_t mode = exists ? (replaced.st_mode & 07777) : static_cast<mode_t>(*new_file_mode);
      if (host::Fchmod(fd, mode) != 0) Fail("set the mode of", temp, errno);
    }
    WriteAll(fd, bytes, temp);
  } catch (...) {
    host::Close(fd);
    noted::Unlink(temp);
    throw;
  }
  detail::CommitReplacement(
      fd, temp, [&](int) { return host_path; },
      [&](detail::ReplacementStep step, const std::string& path, int error) {
        switch (step) {
          case detail::ReplacementStep::kFlush:
            Fail("flush", path, error);
          case detail::ReplacementStep::kClose:
            Fail("close", path, error);
          case detail::ReplacementStep::kRename:
            Fail("rename " + std::string(label) + " to", host_path, error);
          case detail::ReplacementStep::kFlushDirectory:
            Fail("flush the directory", directory, error);
        }
      });
}

namespace detail {

void CommitReplacement(int fd, const std::string& temp_host, const std::function<std::string(int fd)>& prepare,
                       const ReplacementFailure& fail) {
  ReplacementStep step = ReplacementStep::kFlush;
  int error = 0;
  std::string target;
  try {
    if (host::Fsync(fd) != 0) {
      error = errno;
    } else {
      target = prepare(fd);
      step = ReplacementStep::kClose;
      const int closed = host::Close(fd);
      fd = -1;
      if (closed != 0) {
        error = errno;
      } else {
        step = ReplacementStep::kRename;
        if (noted::Rename(temp_host, target) != 0) error = errno;
      }
    }
  } catch (...) {
    if (fd >= 0) host::Close(fd);
    noted::Unlink(temp_host);
    throw;
  }
  if (error != 0) {
    if (fd >= 0) host::Close(fd);
    noted::Unlink(temp_host);
    fail(step, step == ReplacementStep::kRename ? target : temp_host, error);
    return;
  }
  const std::string directory = DirectoryOf(target);
  error = FlushHostDirectory(directory);
  if (error != 0) fail(ReplacementStep::kFlushDirectory, directory, error);
}

int FlushHostDirectory(const std::string& directory) {
  const int fd = host::Open(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  const int error = host::Fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  // Once flushed, a directory that does not close has lost nothing.
  host::Close(fd);
  return error;
}

}  // namespace detail

}  // namespace qp
