// Crash rule of a night (it counts exactly once):
//
// 1. One run at a time: an advisory lock on the home directory itself and on
//    DUSKWORK.LCK in it, taken before STATUS.DAT is read and held to the end.
//    A second run stops at once, having changed nothing, also when someone
//    removed DUSKWORK.LCK meanwhile. A lock name that cannot serve (a pipe,
//    a directory, a file the run could not remove) stops the run there.
// 2. Check before change: before the first byte of the board changes, the
//    run proves that it can write everything it will write (the sysop logs;
//    STATUS.$$$ in the home directory; a name in MSGS and the index and the
//    work names of each base it will not pass over when it packs; USER.LST,
//    ZLOG.$$$ and USER.$$$ in GFILES when the day rolls over), as the plan
//    of each step declares it (store/nightplan.h; proven by maint/proof.cpp,
//    kept by maint/keep.cpp). A night that cannot finish stops there with
//    the DOS error and the file it names.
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
#include "maint/proof.h"
#include "maint/rollover.h"
#include "maint/sysoplog.h"
#include "maint/undo.h"
#include "platform/asciitext.h"
#include "platform/boardlock.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"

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
  // The board's line stays the board's; the host's reason follows it, so
  // that a STATUS.DAT of another user or on a read-only mount is never taken
  // for a missing one.
  qc::ShowBoardNotFoundHint("duskwork", std::cerr, qp::OpenMode::kReadWrite);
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
// read-only STATUS.DAT is "unable to find" too, and the line that follows
// says why it would not open (ShowNoStatus).
bool StatusOpens() {
  if (!StatusNamed()) return false;
  try {
    qp::DosFile::Open(kStatusName, qp::OpenMode::kReadWrite).Close();
    return true;
  } catch (const qp::DosError&) {
    return false;
  }
}

// One run at a time, under the board's lock (platform/boardlock.h), which
// the installer takes too. False when another program holds the board. A
// lock name that cannot serve stops the run there, changing nothing, with a
// line that says what stands there.
bool TakeBoardLock(const RunContext& ctx, qp::BoardLock& lock) {
  const qp::BoardLock::Outcome outcome = lock.Acquire();
  if (outcome == qp::BoardLock::Outcome::kCannotServe) {
    ctx.screen.TextColour(12);
    ctx.screen.Line("");
    ctx.screen.Failure(lock.dos_name() + " " + lock.cannot_serve() + "; this run changed nothing.");
    lock.RefuseUnusable();
  }
  return outcome == qp::BoardLock::Outcome::kHeld;
}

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
  // Once a night, when root runs it on a board of another user.
  qc::ShowRunAsRoot("duskwork", std::cerr);
  return true;
}

void WriteStatus(const RunContext& ctx) { ReplaceStatusBesideNodes(ctx.status); }

// What the night will change, planned once before its proof: the proof,
// the keep step and the steps read the same plans.
// A pack that runs past midnight makes the rollover due only later; the
// rollover proves its files again before it starts.
void PlanAndProve(RunContext& ctx) { ctx.plans = PlanAndProveNight(NightInputsOf(ctx)); }

void FullRun(RunContext& ctx) {
  // crash rule 2: everything the night writes is proven before its first change.
  PlanAndProve(ctx);
  KeepBeforeFirstChange(ctx);
  // crash rule 3: the steps in their binding order, STATUS.DAT last.
  UpdateSysopLogs(ctx);
  PackMessageBases(ctx);
  if (RolloverDue(ctx)) DailyRollover(ctx);
  // The one place the run's date changes; it reaches the disk last.
  ctx.status.LastRunDate = qc::TodayDateText();
  // crash rule 3: until this replacement STATUS.DAT holds the old LastRunDate.
  WriteStatus(ctx);
}

void LogOnlyRun(RunContext& ctx) {
  // crash rule 2, as for a full run.
  PlanAndProve(ctx);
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
  if (ctx.night_kept) EndKeptNightOfGoodRun(ctx);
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
  qp::BoardLock lock;
  if (!TakeBoardLock(ctx, lock)) {
    ShowBoardBusy(ctx);
    return kExitBoardBusy;
  }
  const int code = UndoNewestNight(options.force, screen);
  lock.Release();
  // Started below the home directory, the undo finds no kept night there:
  // the line that follows says where the board is.
  if (code == kExitUndoRefused && !StatusNamed()) qc::ShowBoardNotFoundHint("duskwork", std::cerr);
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
  // crash rule 1: one run at a time, locked before STATUS.DAT is read and held to the end.
  qp::BoardLock lock;
  if (!TakeBoardLock(ctx, lock)) {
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
