#pragma once
// Write leases: how a run sees another process in a file. The board's nodes
// run in emulators that keep a host file open exactly as long as the DOS
// program has it open, so a write lease on a file is refused while a node
// is in it, and is broken (with a signal to us) the moment a node opens it;
// the node's open then waits until we let go, at most the kernel's
// fs.lease-break-time. A run that holds a lease asks Broken() at each
// record or step and lets go at once when it is.
//
// The lease sits on the file as this run opened it: a second open of the
// same file by this very run breaks it too, so a run reads and writes a
// leased file only through the one DosFile it took the lease on.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/dosfile.h"

namespace qp {

class FileLease {
 public:
  enum class Outcome {
    kNone,         // no lease asked
    kHeld,         // no other process had the file open
    kRefused,      // another process has the file open now
    kUnavailable,  // the host gives no lease here (why: error_number())
  };

  // Asks for a write lease on the open file. Held on a descriptor of its own
  // that shares the file's open description, so that the lease stays when
  // `file` is closed, until Release or the lease's end.
  static FileLease Take(DosFile& file);

  FileLease() = default;
  FileLease(FileLease&& other) noexcept;
  FileLease& operator=(FileLease&& other) noexcept;
  FileLease(const FileLease&) = delete;
  FileLease& operator=(const FileLease&) = delete;
  ~FileLease();  // gives the lease up

  Outcome outcome() const { return outcome_; }
  bool held() const { return outcome_ == Outcome::kHeld; }
  // The errno of a lease that the host would not give (EACCES, EPERM: the
  // file belongs to another user and the run lacks CAP_LEASE; EINVAL: a file
  // system without leases).
  int error_number() const { return error_number_; }
  // True once another process has opened the file since the lease was
  // taken (it waits now). Costs no system call while no break was signalled.
  bool Broken();
  // Gives the lease up; a process waiting in its open goes on.
  void Release();

 private:
  int fd_ = -1;
  Outcome outcome_ = Outcome::kNone;
  int error_number_ = 0;
  unsigned breaks_seen_ = 0;
  bool broken_ = false;
};

// Why the host gives no lease, for a line that says so ("the file belongs
// to another user and this run lacks CAP_LEASE").
std::string WhyNoLease(int error_number);

// A process other than this one that holds a file open.
struct FileHolder {
  pid_t pid = 0;
  std::string command;    // its name, as the process table gives it
  std::string host_path;  // the file, as it was asked for
};

// Every regular file that a process other than this one holds open now, by
// device and inode, with one of its holders, as the process table shows it.
class OpenFileTable {
 public:
  static OpenFileTable Read();
  // The process that holds the file open, if any (its host_path is `host_path`).
  std::optional<FileHolder> HolderOf(const std::string& host_path) const;
  std::map<std::pair<dev_t, ino_t>, FileHolder> files;
};

// The processes other than this one that hold any of the files open, read
// from the process table (/proc/PID/fd) as fuser reads it. Processes whose
// descriptors this run may not see are passed over. Files that are not
// there are passed over too.
std::vector<FileHolder> HoldersOf(const std::vector<std::string>& host_paths);

// Whether this run may take a lease on the file as far as who it is goes:
// it owns the file, or it has CAP_LEASE. Otherwise `why` says which. (The
// file system may still give no lease; only taking one tells.)
bool RunMayLease(const std::string& host_path, std::string& why);

namespace lease::detail {
// For the fault tests: from the run's host call number `call` on (as the
// seam counts them), every held lease reads as broken; 0 ends it.
void BreakFromCall(long call);
// Every lease asked for is refused by the host with this errno, as on a
// file system without leases (EINVAL) or another user's file (EACCES); 0
// ends it.
void NoLeases(int error_number);
}  // namespace lease::detail

}  // namespace qp
