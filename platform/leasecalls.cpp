/*
 * Wraps the kernel's lease calls and the reads of /proc. The calls on descriptors pass Refused
 * first, so a test can make them fail with a chosen errno; the signal handler and the /proc reads
 * go straight to the system. The handler only adds to a counter, which callers compare with an
 * earlier value.
 */
#include "platform/leasecalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/seam.h"

namespace qp::host {
namespace {

std::atomic<unsigned> breaks{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the handler may only touch a lock-free counter");

// Async-signal-safe: one lock-free increment, errno untouched.
extern "C" void CountBreak(int) { breaks.fetch_add(1, std::memory_order_relaxed); }

// Zero from the seam lets the call go ahead; any other number becomes errno, and the wrapper
// returns -1 without calling the kernel.
bool Refused(const char* name) {
  const int error_number = seam::Enter(name);
  if (error_number == 0) return false;
  errno = error_number;
  return true;
}

}  // namespace

int SetLease(int fd, int type) {
  // Named apart, so that a test can aim at the taking of a lease.
  if (Refused(type == F_UNLCK ? "unlease" : "setlease")) return -1;
  return ::fcntl(fd, F_SETLEASE, type);
}

int GetLease(int fd) {
  if (Refused("getlease")) return -1;
  return ::fcntl(fd, F_GETLEASE);
}

int DuplicateDescriptor(int fd) {
  if (Refused("dup")) return -1;
  // Close-on-exec keeps the descriptor out of programs started later, which would otherwise hold
  // the open description, and the lease with it, after ours is closed.
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool CatchLeaseBreaks() {
  // The static runs the setup once and keeps its answer, a failure included.
  static const bool caught = [] {
    struct sigaction action {};
    action.sa_handler = CountBreak;
    sigemptyset(&action.sa_mask);
    // Restarted, so that no call of the run sees EINTR for a break.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGIO, &action, nullptr) == 0;
  }();
  return caught;
}

// Relaxed order is enough, as the count guards no other data.
unsigned BreaksSignalled() { return breaks.load(std::memory_order_relaxed); }

pid_t OwnProcessId() { return ::getpid(); }
uid_t OwnEffectiveUser() { return ::geteuid(); }

bool ProcessTableNames(const std::string& directory, std::vector<std::string>& names) {
  // Cleared first, so a directory that cannot be opened leaves no old names behind.
  names.clear();
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return true;
}

int ProcessTableStat(const std::string& path, struct stat* result) { return ::stat(path.c_str(), result); }

std::string ProcessTableText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[4096];
  // A single read; longer text is cut at 4096 bytes, and a failed read gives an empty string.
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace qp::host
