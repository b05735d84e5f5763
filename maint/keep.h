#pragma once
// The kept nights (--keep N): before its first change a night keeps the
// state of every file it will change, so that --undo can put it back.

#include <string>
#include <string_view>
#include <vector>

#include "store/keptnights.h"

namespace qm {

struct RunContext;

// After the run's proof, before its first change: keeps what the night will
// change in NIGHTS\1 (the older nights move up; beyond ctx.keep_nights the
// oldest goes). A full run that finds NIGHTS\1 begun by a run that was
// stopped before it replaced STATUS.DAT is that same night finishing: it adds
// what is not kept yet and keeps the rest as the first run found it.
void KeepBeforeFirstChange(RunContext& ctx);

// The night is over: the state each kept file has now is recorded, files the
// night left as they were are dropped from the list, and the night can be
// undone without --force. After a failure too, so that a night that stopped
// part-way can be taken back as it stands.
void EndKeptNight();
// The same after a night that did its work: an end that cannot be written
// leaves the night done, says so, and it can be undone with --force.
void EndKeptNightOfGoodRun(RunContext& ctx);

// --- shared with the undo ---

// A file of the night: its DOS path and how the night changes it when it is there.
struct PlannedFile {
  std::string dos_path;
  qs::NightChange change = qs::NightChange::kReplaced;
};

// Removes NIGHTS\NEW and NIGHTS\OLD, which only an interrupted run leaves.
void RemoveLeftoverNights();
// Removes a directory of NIGHTS with every file in it.
void RemoveNightDirectory(std::string_view dos_directory);
// Renames the kept nights (numbers in order) to first, first + 1, ...
void RenumberNights(const std::vector<int>& numbers, int first);
// Renames one directory of NIGHTS to another name there.
void RenameNight(std::string_view from_name, std::string_view to_name);

enum class CopyFlush {
  kNow,    // flushed before the call returns
  kLater,  // its write-back started; the caller flushes it (FlushFiles) before it relies on it
};
// Copies a file whole to a new name, with its mode, owner and stamp; returns
// the checksum of the bytes copied (qs::Checksum).
uint64_t CopyKeepingAttributes(std::string_view from_dos_path, std::string_view to_dos_path,
                           CopyFlush flush = CopyFlush::kNow);
// A hard link from a host path to another; false when the file system
// allows none there (another device, no links at all), so that the caller
// copies instead. Any other failure is a DosError of `dos_name`.
bool LinkOrSayNot(const std::string& from_host, const std::string& to_host, const std::string& dos_name);

}  // namespace qm
