#pragma once
// Taking back a failed install: when a run ends with an error (a directory
// that cannot be made, a run-time error), it removes what it made, so that
// the next run starts afresh and, with the same answers and shipped files,
// makes the board an uninterrupted run would have made.
//
// What is taken back: the directories this run made (with every file in
// them), the files it wrote into the start directory (the data set before its
// move, work files), and the shipped files it moved, which go back into the
// start directory with the mode, owner and group they had there. Never an entry that was there before the run: the start
// directory is listed before the first change, and only what was not in that
// list, or what this run made itself, is removed. A file of an earlier
// installation that the run wrote over (the operator said to go on) keeps
// its new bytes; there is no copy of the old ones to give back.
//
// Crash rule: none of its own. A kill stops the taking back part way, as it
// stops an install; the next run then finds a directory that exists and says
// what to do about it.

#include <string>
#include <vector>

#include "install/installcontext.h"

namespace qi {

// Lists the start directory for the trail; before the first change.
void NoteStartDirectory(InstallTrail& trail);

struct Rollback {
  int directories_removed = 0;
  int files_removed = 0;
  int files_returned = 0;  // shipped files moved back into the start directory
  std::vector<std::string> left;  // what could not be taken back, and why
};

// Takes back what the trail says this run made. Never throws: what it cannot
// take back is named in `left`.
Rollback TakeBack(const InstallTrail& trail);

// The closing lines of a run that ended with an error, after TakeBack.
void ShowRollback(qp::Console& console, const Rollback& rollback);

}  // namespace qi
