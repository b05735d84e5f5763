// Crash rule of a night (it counts exactly once):
//
// 1. One run at a time: an advisory lock on the home directory itself and on
//    DUSKWORK.LCK in it, taken before STATUS.DAT is read and held to the end.
//    A second run stops at once, having changed nothing, also when someone
//    removed DUSKWORK.LCK meanwhile. A lock name that cannot serve (a pipe,
//    a directory, a file the run could not remove) stops the run there.
// 2. Check before change: before the first byte of the board changes, the
//    run proves that it can write everything it will write (the sysop logs;
//    STATUS.$$$ in the home directory; a name in MSGS and the index of each
//    base it will not pass over when it packs; USER.LST,
//    ZLOG.$$$ and USER.$$$ in GFILES when the day rolls over). A night that
//    cannot finish stops there with the DOS error and the file it names.
// 3. Then the steps, in their binding order: the sysop logs (sysoplog.cpp),
//    the interrupted packs finished and the packing (packer.cpp), the
//    rollover (rollover.cpp: users flushed, history replaced, callers log
//    replaced), and STATUS.DAT last, replaced whole through STATUS.$$$
//    (flushed, renamed over the old file, its mode kept).
// Until STATUS.DAT is replaced it holds the old LastRunDate, so a run that
// stops part-way leaves "the next full run finishes it": each step is safe
// to repeat (the rollover knows a day it has already pushed), and no crash
// or full disk leaves the board without its system record.

#include "maint/run.h"

#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>

#include "common/boardhint.h"
#include "common/datetext.h"
#include "common/recordfile.h"
#include "maint/keep.h"
#include "maint/liveguard.h"
#include "maint/packer.h"
#include "maint/rollover.h"
#include "maint/sysoplog.h"
#include "maint/undo.h"
#include "platform/asciitext.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/hostcalls.h"

namespace qm {
namespace {

constexpr const char* kStatusName = qs::kStatusFile;

void ShowBanner(Screen& screen) {
  screen.TextColour(2);
  screen.Line("         Quarnell Nightly Maintenance Performer");
  screen.Line("                     Version 4.4");
  screen.TextColour(6);
  screen.Line("Copyright (c) 1993-2026 The Quarnell support tools developers");
  screen.Line("Released under the MIT License");
  screen.TextColour(5);
}

void ReadCommandLine(RunContext& ctx, const std::vector<std::string>& args) {
  ctx.node_char = qp::AsciiUpper(args[0][0]);
  ctx.packing = args.size() >= 2 && !args[1].empty() && qp::AsciiUpper(args[1][0]) == 'P';
  ctx.full_run = args.size() >= 2 || ctx.node_char == '1';
}

void ShowPerformingLine(const RunContext& ctx) {
  ctx.screen.Line("");
  std::string line = "Performing Maintenance on Node " + std::string(1, ctx.node_char);
  if (ctx.packing) line += " with Message Packing.";
  ctx.screen.Line(line);
}

void ShowNoStatus(const RunContext& ctx) {
  ctx.screen.Line("");
  ctx.screen.Failure("Unable to find STATUS.DAT.  Re-create using INIT.EXE !");
  qc::ShowBoardNotFoundHint("duskwork", std::cerr);
}

// Whether the name is there. A directory that cannot be listed is the DOS
// error of that failure, never "unable to find", which sends the sysop to
// make a new STATUS.DAT.
bool StatusNamed() {
  try {
    qp::HostPath(kStatusName, qp::Lookup::kExisting, "open");
    return true;
  } catch (const qp::DosError& error) {
    if (error.code() == qp::kFileNotFound || error.code() == qp::kPathNotFound) return false;
    throw;
  }
}

// Opened for reading and writing, as the board's own program does: a
// read-only STATUS.DAT is "unable to find" too.
bool StatusOpens() {
  if (!StatusNamed()) return false;
  try {
    qp::DosFile::Open(kStatusName, qp::OpenMode::kReadWrite).Close();
    return true;
  } catch (const qp::DosError& error) {
    // A drive mounted read-only is named, so the sysop looks at the mount.
    if (!error.note().empty()) std::fprintf(stderr, "%s\n", error.note().c_str());
    return false;
  }
}

// One run at a time. The lock that counts is an advisory lock on the home
// directory itself, which no one removes while a run works: deleting or
// replacing DUSKWORK.LCK lets no second night in. DUSKWORK.LCK is locked
// too, under the directory's lock, so that whoever holds that file (a
// sysop's script, with flock(1)) keeps the nights away as before; it is
// the sign that a run is under way, and the run removes it as it ends.
class RunLock {
 public:
  enum class Outcome { kHeld, kBusy };

  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() {
    if (file_fd_ >= 0) {
      RemoveOwnFile();
      qp::host::Close(file_fd_);
    }
    if (home_fd_ >= 0) qp::host::Close(home_fd_);
  }

  // Stops, changing nothing, when the lock file cannot be used (what
  // stands there is said on the screen first).
  Outcome Acquire(const RunContext& ctx) {
    dos_name_ = qp::FullDosPath(kRunLockName);
    home_fd_ = qp::host::Open(".", O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (home_fd_ < 0) Fail(errno);
    if (!LockedAtOnce(home_fd_)) return Outcome::kBusy;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      host_name_ = qp::HostPath(kRunLockName, qp::Lookup::kCreates, "lock");
      RefuseWhatCannotServe(ctx);
      // Read-only is enough for flock, so a lock file that a run as root
      // left behind serves the board's own user too. Never through a link.
      const int fd = qp::host::Open(host_name_, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
      if (fd < 0 && errno == ELOOP) {
        // A link planted under our name: the link goes, never its target.
        if (qp::host::Unlink(host_name_) != 0) Fail(errno);
        continue;
      }
      if (fd < 0) Fail(errno);
      struct stat held {};
      const int error_number = qp::host::Fstat(fd, &held) != 0 ? errno : S_ISREG(held.st_mode) ? 0 : EACCES;
      if (error_number != 0) {
        qp::host::Close(fd);
        Fail(error_number);
      }
      if (!LockedAtOnce(fd)) {
        qp::host::Close(fd);
        return Outcome::kBusy;
      }
      if (Named(held)) {
        file_fd_ = fd;
        held_ = held;
        return Outcome::kHeld;
      }
      qp::host::Close(fd);
    }
    Fail(EAGAIN);
  }

  // Removes the lock file and lets go, reporting a failure.
  void Release() {
    const int fd = file_fd_;
    file_fd_ = -1;
    const int removed = RemoveOwnFile();
    const int error_number = errno;
    qp::host::Close(fd);
    if (removed != 0) qp::ThrowDos(qp::DosCodeFromErrno(error_number), "erase", dos_name_);
    const int home_fd = home_fd_;
    home_fd_ = -1;
    if (qp::host::Close(home_fd) != 0) Fail(errno);
  }

 private:
  static constexpr int kAttempts = 20;

  [[noreturn]] void Fail(int error_number) const {
    qp::ThrowDos(qp::DosCodeFromErrno(error_number), "lock", dos_name_);
  }

  bool LockedAtOnce(int fd) const {
    if (qp::host::Flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const int error_number = errno;
    if (error_number == EWOULDBLOCK) return false;
    qp::host::Close(fd);
    Fail(error_number);
  }

  // What stands under the name must be a file that this run can remove as
  // it ends (or nothing, or a link, which goes): a named pipe, a directory,
  // a device, or a file the host will not let go would stop every night.
  void RefuseWhatCannotServe(const RunContext& ctx) const {
    struct stat named {};
    std::string what;
    if (qp::host::Lstat(host_name_, &named) != 0) {
      if (errno != ENOENT) Fail(errno);
      if (!qp::HostForbidsRemoval(".")) return;
      what = "could not be removed after the run: the home directory is append-only or immutable";
    } else if (S_ISLNK(named.st_mode)) {
      return;
    } else if (!S_ISREG(named.st_mode)) {
      what = "is " + qp::KindOfEntry(named.st_mode) + ", not a lock file: remove it";
    } else if (qp::HostForbidsRemoval(kRunLockName) || qp::HostForbidsRemoval(".")) {
      what = "cannot be removed after the run (it or the home directory is immutable or append-only)";
    } else {
      return;
    }
    ctx.screen.TextColour(12);
    ctx.screen.Line("");
    ctx.screen.Failure(dos_name_ + " " + what + "; this run changed nothing.");
    Fail(EACCES);
  }

  bool Named(const struct stat& held) const {
    struct stat named {};
    return qp::host::Lstat(host_name_, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }

  // The file goes only while it is still ours under the name: one that a
  // sysop removed is no failure, and what someone put there since is not
  // ours to remove.
  // A failure to ask is a failure (-1 with errno), not "gone".
  int RemoveOwnFile() const {
    struct stat named {};
    if (qp::host::Lstat(host_name_, &named) != 0) return errno == ENOENT ? 0 : -1;
    if (named.st_dev != held_.st_dev || named.st_ino != held_.st_ino) return 0;
    return qp::host::Unlink(host_name_);
  }

  int home_fd_ = -1;
  int file_fd_ = -1;
  struct stat held_ {};
  std::string host_name_;
  std::string dos_name_;
};

void ShowBoardBusy(const RunContext& ctx) {
  ctx.screen.TextColour(12);
  ctx.screen.Line("");
  ctx.screen.Failure("Another DUSKWORK run holds this board (" + qp::FullDosPath(kRunLockName) +
                     "); this run changed nothing.");
}

// False when STATUS.DAT cannot be opened; a short file is the read error.
bool ReadStatus(RunContext& ctx) {
  std::optional<qc::RecordFile<qs::StatusRecord>> file;
  if (!StatusNamed()) {
    ShowNoStatus(ctx);
    return false;
  }
  try {
    file.emplace(qc::RecordFile<qs::StatusRecord>::Open(kStatusName, qp::OpenMode::kReadWrite));
  } catch (const qp::DosError&) {
    ShowNoStatus(ctx);
    return false;
  }
  ctx.status = file->Read(0);
  ctx.screen.TextColour(14);
  ctx.screen.Line("Reading STATUS.DAT");
  file->Close();
  return true;
}

void WriteStatus(const RunContext& ctx) { ReplaceStatusBesideNodes(ctx.status); }

bool RolloverDue(const RunContext& ctx) {
  qc::DateText today;
  today = qc::TodayDateText();
  // Any difference counts, an earlier date too: a clock set back still
  // starts a new day.
  return !(today == ctx.status.LastRunDate);
}

void ProveFullRunCanFinish(const RunContext& ctx) {
  ProveSysopLogsWritable(ctx);
  ProveReplaceable(kStatusName);
  ProvePackingCanFinish(ctx);
  // A pack that runs past midnight makes the rollover due only later; the
  // rollover proves its files again before it starts.
  if (RolloverDue(ctx)) ProveRolloverCanFinish(ctx);
}

void FullRun(RunContext& ctx) {
  ProveFullRunCanFinish(ctx);
  KeepBeforeFirstChange(ctx);
  UpdateSysopLogs(ctx);
  PackMessageBases(ctx);
  if (RolloverDue(ctx)) DailyRollover(ctx);
  // The one place the run's date changes; it reaches the disk last.
  ctx.status.LastRunDate = qc::TodayDateText();
  WriteStatus(ctx);
}

void LogOnlyRun(RunContext& ctx) {
  ProveSysopLogsWritable(ctx);
  KeepBeforeFirstChange(ctx);
  UpdateSysopLogs(ctx);
}

// A kept night gets its end also when a step fails, so that it can be
// undone as it stands; the failure is the run's report, not the end's.
void RunNightKeepingIt(RunContext& ctx) {
  try {
    if (ctx.full_run) {
      FullRun(ctx);
    } else {
      LogOnlyRun(ctx);
    }
  } catch (...) {
    if (ctx.night_kept) {
      try {
        EndKeptNight();
      } catch (...) {  // the night stays without an end: --undo --force takes it back
      }
    }
    throw;
  }
  if (ctx.night_kept) EndKeptNight();
}

void ShowUndoUnfinished(const RunContext& ctx) {
  ctx.screen.TextColour(12);
  ctx.screen.Line("");
  ctx.screen.Failure("An undo of a kept night was stopped part-way; run DUSKWORK --undo to finish it.");
  ctx.screen.Failure("This run changed nothing.");
}

// --undo is a run of its own, under the same lock as a night.
int UndoRun(const NightOptions& options, Screen& screen, OutputUnit& output) {
  RunContext ctx{.screen = screen, .output = output};
  screen.Line("");
  RunLock lock;
  if (lock.Acquire(ctx) == RunLock::Outcome::kBusy) {
    ShowBoardBusy(ctx);
    return kExitBoardBusy;
  }
  const int code = UndoNewestNight(options.force, screen);
  lock.Release();
  return code;
}

}  // namespace

void ProveReplaceable(std::string_view target_dos_path) {
  // An immutable or append-only file passes the read-only test but refuses
  // the rename over it (and its own rename away); opening it for writing,
  // which changes nothing, is refused alike.
  if (qp::FilePresent(target_dos_path)) qp::DosFile::Open(target_dos_path, qp::OpenMode::kWrite).Close();
  // In an append-only directory the probe below could be made but not
  // removed again: asked first, so that a night that stops here leaves no
  // file of its own behind.
  qp::ProveNameCanBeMade(target_dos_path);
  qp::ReplacementFile probe(target_dos_path);
  qp::EraseFile(probe.file().dos_name());
}

int RunDuskwork(const std::vector<std::string>& args, Screen& screen, OutputUnit& output,
                const NightOptions& options) {
  ClearScreen(output);
  ShowBanner(screen);
  if (options.undo) return UndoRun(options, screen, output);
  // An empty first argument names no node either.
  if (args.empty() || args[0].empty()) {
    screen.Failure("Usage:DUSKWORK nodenumber [p]");
    return 0;
  }
  RunContext ctx{.keep_nights = options.keep_nights, .screen = screen, .output = output};
  ReadCommandLine(ctx, args);
  ShowPerformingLine(ctx);
  // Nothing else is opened, not even the lock, when there is no board here.
  if (!StatusOpens()) {
    ShowNoStatus(ctx);
    return kExitNoStatus;
  }
  RunLock lock;
  if (lock.Acquire(ctx) == RunLock::Outcome::kBusy) {
    ShowBoardBusy(ctx);
    return kExitBoardBusy;
  }
  if (!ReadStatus(ctx)) return kExitNoStatus;
  if (UndoUnfinished()) {
    ShowUndoUnfinished(ctx);
    return kExitUndoRefused;
  }
  const NightGuardScope night_guard(ctx.screen, ctx.status);
  RunNightKeepingIt(ctx);
  lock.Release();
  return 0;
}

}  // namespace qm
