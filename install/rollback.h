#pragma once
// Taking back an install: a run that ends with an error (a directory that
// cannot be made, a run-time error) or is stopped by SIGINT, SIGTERM or
// SIGHUP removes what it made, and the next run does the same for a run
// that was killed or lost its power, from that run's record
// (install/installrecord.h). With the same answers and shipped files the
// run after that makes the board an uninterrupted run would have made.
//
// What is taken back: the directories the run made (with every file in
// them), the files of the data set and the work files ("*.$$$") it wrote
// into the start directory, and the shipped files it moved, which go back
// into the start directory with the mode, owner and group they had there.
// Never an entry that was there before the run: the start directory is
// listed before the first change, and only what was not in that list, or
// what the run made itself, is removed. A directory is the run's own only
// as the run made it (the same device and inode); one that the record names
// as about to be made, with no word that it was, only while it is empty. A
// file of an earlier installation that the run wrote over (the operator
// said to go on) keeps its new bytes; there is no copy of the old ones.
//
// Crash rule. A kill at any call of a run leaves its record naming at least
// what it had made, since each line is on the disk before its step begins:
// - before the record's listing is whole: nothing but the record (and the
//   lock file) was made; the next run removes the record and goes on;
// - later: the next run finds the record before its first question, lists
//   what is left and, asked, takes it back as above, then removes the
//   record; a move cut short leaves the file in the start directory (and
//   perhaps a copy or a "*.$$$" beside it in the made directory), or in the
//   made directory alone, from where it goes back;
// - during a take-back (the run's own or the next one's): each of its steps
//   leaves either the state before it or after it (a file goes back by a
//   flushed copy before its erase), and the record stays until the take-back
//   is whole, so the run after that takes back what is left.

#include <cstdint>
#include <string>
#include <vector>

#include "install/installcontext.h"

namespace qi {

// Lists the start directory for the trail; before the first change.
void NoteStartDirectory(InstallTrail& trail);

// What a take-back would do as things stand, without doing it.
struct TakeBackPlan {
  struct Return {
    std::string name;       // DOS name in the start directory
    std::string host_name;  // the name it had there, which it gets again
    std::string moved;      // full DOS path where it is now
    std::string directory;  // the made directory that holds it
  };
  std::vector<Return> returns;
  std::vector<std::string> start_files;  // written into the start directory
  std::vector<std::string> directories;  // the run's own that stand, last made first
  std::vector<std::string> left;         // could not be looked at, and why
  bool Empty() const { return returns.empty() && start_files.empty() && directories.empty() && left.empty(); }
};
TakeBackPlan PlanTakeBack(const InstallTrail& trail);

// Every leftover of the plan in a few lines for the screen, each within the
// width given: the directories made (those inside others counted there),
// the files written into the start directory, the shipped files moved
// (counted in each directory, when naming them would take more than
// `most_lines` in all). A line that goes on from the one before begins with
// four blanks.
std::vector<std::string> LeftoverLines(const TakeBackPlan& plan, size_t width, size_t most_lines = SIZE_MAX);

struct Rollback {
  int directories_removed = 0;
  int files_removed = 0;
  int files_returned = 0;  // shipped files moved back into the start directory
  std::vector<std::string> left;  // what could not be taken back, and why
};

// Takes back what the trail says the run made. Never throws: what it cannot
// take back is named in `left`.
Rollback TakeBack(const InstallTrail& trail);

// The closing lines of a run that ended with an error (stop_signal 0) or
// was stopped by a signal, after TakeBack.
void ShowRollback(qp::Console& console, const Rollback& rollback, int stop_signal = 0);

}  // namespace qi
