#pragma once
// The record of an install run, INSTALL.JNL in the start directory, so that
// the next run can take back what a run that was killed (or lost its power)
// made. It is written before each step of the generation pass and flushed to
// the disk each time, so it always names at least what the run had made:
//
//   the listing of the start directory before the first change (each
//   entry's DOS and host name, a file's mode, owner and group), then
//   "making" a directory before its mkdir and "made" (with its device and
//   inode) after it, the start of the data set and of the moves, and
//   "complete" once the last move is done.
//
// A line cut short by a crash is a step that had not begun. The record goes
// (erased, and the directory flushed) when the run ends: after a complete
// run, or after a take-back that left nothing behind.

#include <optional>
#include <string>

#include "install/installcontext.h"

namespace qi {

inline constexpr char kInstallRecordName[] = "INSTALL.JNL";

// Creates the record with the trail's listing (NoteStartDirectory first),
// flushed, before the run's first change. Errors unwind (the run cannot go
// on without its record).
void BeginInstallRecord(InstallContext& context);

// Each of these appends one line and flushes it; nothing when no record is
// open (a unit test's run).
void RecordMaking(InstallContext& context, const std::string& directory);
void RecordMade(InstallContext& context, const InstallTrail::MadeDirectory& made);
void RecordNotMade(InstallContext& context, const std::string& directory);  // best effort
void RecordStage(InstallContext& context, const char* stage);              // "data", "moves"
void RecordComplete(InstallContext& context);  // best effort

// A record that a cut-short run left in the start directory.
struct RecordedInstall {
  bool readable = true;  // false: not a record of ours (why says what)
  std::string why;
  bool complete = false;  // the run had done its last step
  InstallTrail trail;     // listed false when the listing was cut short
};

// Nothing when there is no record. A read failure unwinds.
std::optional<RecordedInstall> ReadInstallRecord();

// Erases the record (once closed), flushing the directory; nothing when
// there is none.
void EraseInstallRecord();

}  // namespace qi
