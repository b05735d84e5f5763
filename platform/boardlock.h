#pragma once
// The board's lock: one program at a time works on a board. Every duskwork
// run, an undo and the installer hold it for their whole run.
//
// The lock that counts is an advisory lock (flock) on the home directory
// itself, which no one removes while a program works: deleting or replacing
// DUSKWORK.LCK lets no second program in. DUSKWORK.LCK is locked too, under
// the directory's lock, so that whoever holds that file (a sysop's script,
// with flock(1)) keeps the programs away as before; it is the sign that a
// program is at work, and the holder removes it as it ends.

#include <sys/stat.h>

#include <string>

namespace qp {

// The file in the home directory whose advisory lock a run holds throughout.
inline constexpr char kBoardLockName[] = "DUSKWORK.LCK";

class BoardLock {
 public:
  enum class Outcome {
    kHeld,         // this process holds the board
    kBusy,         // another holds it; nothing was opened for good
    kCannotServe,  // what stands under the name cannot serve: cannot_serve() says why
  };

  BoardLock() = default;
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  // Lets go, removing the lock file while it is still ours; never throws.
  ~BoardLock();

  // Takes the lock on the current directory (the home directory) at once,
  // or not at all. A failure of the host throws DosError (5 and so on, "lock"
  // and the lock file's DOS name).
  Outcome Acquire();

  // After kCannotServe: what stands there, for the line that says so
  // ("is a named pipe, not a lock file: remove it").
  const std::string& cannot_serve() const { return cannot_serve_; }
  // The lock file's full DOS name, "C:\BBS\DUSKWORK.LCK".
  const std::string& dos_name() const { return dos_name_; }
  // The run-time error of a lock name that cannot serve: error 5 at "lock".
  [[noreturn]] void RefuseUnusable() const;

  // Removes the lock file and lets go, reporting a failure.
  void Release();

 private:
  [[noreturn]] void Fail(int error_number) const;
  bool LockedAtOnce(int& fd) const;
  bool CannotServe();
  bool Named(const struct stat& held) const;
  int RemoveOwnFile() const;

  int home_fd_ = -1;
  int file_fd_ = -1;
  struct stat held_ {};
  std::string host_name_;
  std::string dos_name_;
  std::string cannot_serve_;
};

}  // namespace qp
