#include "platform/namechanges.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/hostcalls.h"

namespace qp::noted {
namespace {

// A call that makes the name `path`: noted as made, or its directory as
// uncertain when the call failed.
int NoteMade(int result, const std::string& path) {
  const int failure = errno;
  if (result >= 0) {
    detail::NoteCreated(path);
  } else {
    detail::NoteUncertain(path);
  }
  errno = failure;
  return result;
}

// A call that removes the name `path` (and, for a directory, all below it).
// One that finds no such name leaves it as certainly gone.
int NoteGone(int result, const std::string& path) {
  const int failure = errno;
  if (result == 0 || failure == ENOENT) {
    detail::NoteRemoved(path);
  } else {
    detail::NoteUncertain(path);
  }
  errno = failure;
  return result;
}

}  // namespace

int Open(const std::string& path, int flags, mode_t mode) {
  const int fd = host::Open(path, flags, mode);
  if ((flags & O_CREAT) == 0) return fd;
  return NoteMade(fd, path);
}

int Unlink(const std::string& path) { return NoteGone(host::Unlink(path), path); }

int Rmdir(const std::string& path) { return NoteGone(host::Rmdir(path), path); }

int Mkdir(const std::string& path, mode_t mode) { return NoteMade(host::Mkdir(path, mode), path); }

int Link(const std::string& existing, const std::string& new_name) {
  return NoteMade(host::Link(existing, new_name), new_name);
}

int Rename(const std::string& from, const std::string& to) {
  const int result = host::Rename(from, to);
  const int failure = errno;
  if (result == 0) {
    detail::NoteRenamed(from, to);
  } else {
    detail::NoteUncertain(from);
    detail::NoteUncertain(to);
  }
  errno = failure;
  return result;
}

pid_t Waitpid(pid_t pid, int* status) {
  // Forgotten before too: the child has been running since it was started.
  detail::ForgetAllNames();
  const pid_t result = host::Waitpid(pid, status);
  const int failure = errno;
  detail::ForgetAllNames();
  errno = failure;
  return result;
}

}  // namespace qp::noted
