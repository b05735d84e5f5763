/*
 * Takes a write lease on a descriptor of its own, tells when another open has broken it, and finds
 * through /proc which other process holds a file. Breaks arrive as a signal that moves one counter
 * shared by all leases of the process; each lease remembers the count it last saw and asks the
 * kernel only when the count has moved. Take therefore installs the handler before it asks for the
 * lease. The /proc search is separate and needs no lease.
 */
#include "platform/lease.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/doserror.h"
#include "platform/hostcalls.h"
#include "platform/leasecalls.h"
#include "platform/seam.h"

namespace qp {
namespace {

long break_from_call = 0;
int no_leases = 0;

// With break_from_call at 8, a lease reads as whole while the seam has counted 7 calls and as
// broken from the eighth on.
bool TestBreakDue() { return break_from_call != 0 && seam::CallCount() >= break_from_call; }

}  // namespace

namespace {

// Reads the effective capability mask, a hexadecimal number, and tests bit 28: a mask of 10000000
// gives true. The search text is 8 characters long with its newline, hence at + 8; strtoull skips
// the blank that follows. A status that cannot be read counts as lacking the capability.
bool HasCapLease() {
  constexpr int kCapLease = 28;
  const std::string status = host::ProcessTableText("/proc/self/status");
  const size_t at = status.find("\nCapEff:");
  if (at == std::string::npos) return false;
  const unsigned long long effective = std::strtoull(status.c_str() + at + 8, nullptr, 16);
  return (effective >> kCapLease) & 1;
}

}  // namespace

bool RunMayLease(const std::string& host_path, std::string& why) {
  struct stat file {};
  if (host::Stat(host_path, &file) != 0) {
    why = "it cannot be asked (host error " + std::to_string(errno) + ")";
    return false;
  }
  if (file.st_uid == host::OwnEffectiveUser() || HasCapLease()) return true;
  // EACCES only picks the wording about another user's file; no call has failed here.
  why = WhyNoLease(EACCES);
  return false;
}

namespace lease::detail {
void BreakFromCall(long call) { break_from_call = call; }
void NoLeases(int error_number) { no_leases = error_number; }
}  // namespace lease::detail

// Only F_WRLCK granted makes the lease own the duplicate; each other way out closes it first, so
// fd_ stays -1 and the destructor has nothing to do. A file that is not open or a failed
// duplication throws, while a lease not given is an outcome.
FileLease FileLease::Take(DosFile& file) {
  FileLease lease;
  if (!file.is_open()) ThrowDos(kFileNotOpen, "lease", file.dos_name());
  if (!host::CatchLeaseBreaks()) {
    lease.outcome_ = Outcome::kUnavailable;
    lease.error_number_ = ENOSYS;
    return lease;
  }
  const int fd = host::DuplicateDescriptor(file.fd_);
  if (fd < 0) ThrowDos(DosCodeFromErrno(errno), "lease", file.dos_name());
  // Read before the lease is set: a break that came between the two would otherwise be counted as
  // already seen and missed.
  lease.breaks_seen_ = host::BreaksSignalled();
  if (no_leases != 0) {
    host::Close(fd);
    lease.outcome_ = Outcome::kUnavailable;
    lease.error_number_ = no_leases;
    return lease;
  }
  if (host::SetLease(fd, F_WRLCK) == 0) {
    lease.fd_ = fd;
    lease.outcome_ = Outcome::kHeld;
    return lease;
  }
  // Saved before Close, which may change errno.
  const int error_number = errno;
  host::Close(fd);
  if (error_number == EAGAIN || error_number == EWOULDBLOCK) {
    lease.outcome_ = Outcome::kRefused;
  } else {
    lease.outcome_ = Outcome::kUnavailable;
    lease.error_number_ = error_number;
  }
  return lease;
}

// The source is left with fd_ -1 and kNone, so its destructor does not give up the lease that
// moved here.
FileLease::FileLease(FileLease&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      outcome_(std::exchange(other.outcome_, Outcome::kNone)),
      error_number_(other.error_number_),
      breaks_seen_(other.breaks_seen_),
      broken_(other.broken_) {}

FileLease& FileLease::operator=(FileLease&& other) noexcept {
  // Without this test a self-assignment would release the very lease it should keep.
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    outcome_ = std::exchange(other.outcome_, Outcome::kNone);
    error_number_ = other.error_number_;
    breaks_seen_ = other.breaks_seen_;
    broken_ = other.broken_;
  }
  return *this;
}

FileLease::~FileLease() { Release(); }

// Once true, stays true without further calls, and after Release it gives the last known answer. A
// count that moved from 3 to 4 while this lease is still F_WRLCK was another lease's break: 4 is
// stored, and the next call is cheap again. The count is read before GetLease, so a break arriving
// in between is asked about next time.
bool FileLease::Broken() {
  if (fd_ < 0) return broken_;
  if (broken_) return true;
  if (TestBreakDue()) return broken_ = true;
  const unsigned signalled = host::BreaksSignalled();
  if (signalled == breaks_seen_) return false;
  // Some lease was broken: this one, if it is no longer a write lease. A
  // lease that cannot be asked counts as broken, the safe reading.
  const int type = host::GetLease(fd_);
  if (type == F_WRLCK) {
    breaks_seen_ = signalled;
    return false;
  }
  return broken_ = true;
}

void FileLease::Release() {
  if (fd_ < 0) return;
  // Cleared first, so that a second Release, or the destructor after it, does nothing.
  const int fd = std::exchange(fd_, -1);
  // Closing the last descriptor of the open description ends the lease
  // too; the F_UNLCK first lets a waiting node go even while the run still
  // holds the file open under another descriptor.
  host::SetLease(fd, F_UNLCK);
  host::Close(fd);
}

std::string WhyNoLease(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM:
      return "the file belongs to another user and this run lacks CAP_LEASE";
    case EINVAL:
    case ENOSYS:
      return "the file system gives no leases";
    default:
      return "the lease failed with host error " + std::to_string(error_number);
  }
}

namespace {

// Picks the process directories out of /proc: "4711" passes, "self" does not.
bool AllDigits(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string CommandOf(const std::string& pid) {
  std::string command = host::ProcessTableText("/proc/" + pid + "/comm");
  while (!command.empty() && command.back() == '\n') command.pop_back();
  return command;
}

}  // namespace

// Walks every process's descriptors once, so that many paths can be looked up in one table.
OpenFileTable OpenFileTable::Read() {
  OpenFileTable table;
  std::vector<std::string> pids;
  if (!host::ProcessTableNames("/proc", pids)) return table;
  const std::string own = std::to_string(host::OwnProcessId());
  for (const std::string& pid : pids) {
    if (!AllDigits(pid) || pid == own) continue;
    std::vector<std::string> fds;
    const std::string fd_dir = "/proc/" + pid + "/fd/";
    // Another user's process, or one that ended meanwhile: not seen.
    if (!host::ProcessTableNames(fd_dir, fds)) continue;
    std::string command;
    for (const std::string& fd : fds) {
      struct stat target {};
      // The stat follows the descriptor's link to the open file itself; pipes, sockets and devices
      // are dropped here.
      if (host::ProcessTableStat(fd_dir + fd, &target) != 0 || !S_ISREG(target.st_mode)) continue;
      const auto key = std::make_pair(target.st_dev, target.st_ino);
      // The first holder found stays; later ones of the same file are skipped.
      if (table.files.count(key) != 0) continue;
      if (command.empty()) command = CommandOf(pid);
      table.files.emplace(key, FileHolder{static_cast<pid_t>(std::atoi(pid.c_str())), command, ""});
    }
  }
  return table;
}

std::optional<FileHolder> OpenFileTable::HolderOf(const std::string& host_path) const {
  struct stat file {};
  if (host::ProcessTableStat(host_path, &file) != 0) return std::nullopt;
  auto it = files.find({file.st_dev, file.st_ino});
  if (it == files.end()) return std::nullopt;
  // A copy, so that the table's entry keeps its empty host_path and can answer for another name of
  // the same inode.
  FileHolder holder = it->second;
  holder.host_path = host_path;
  return holder;
}

// Answers in the order of the paths, with at most one holder for each; a process that holds two of
// them appears twice. An empty list returns before /proc is read.
std::vector<FileHolder> HoldersOf(const std::vector<std::string>& host_paths) {
  std::vector<FileHolder> holders;
  if (host_paths.empty()) return holders;
  const OpenFileTable table = OpenFileTable::Read();
  for (const std::string& path : host_paths) {
    if (std::optional<FileHolder> holder = table.HolderOf(path)) holders.push_back(*holder);
  }
  return holders;
}

}  // namespace qp
