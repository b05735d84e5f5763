#pragma once
// The plans of a night: for each step of a maintenance run (the sysop logs,
// the system record, the interrupted packs, the pack, the rollover), which
// files it changes and how, what the run proves of each before its first
// change, and the work and temporary names it makes. A plan is a description
// only: building one reads what it must (BOARDS.DAT, the markers standing in
// MSGS) and changes nothing.
//
// Everything that has to agree about a night reads these plans: the proof
// before the first change walks them (maint/proof.h), the keep step keeps
// every file they name (maint/keep.cpp), the steps themselves take their
// names and bases from them, and quarnell-check reads from kNightSteps which
// runs a directory that takes no change stops. A file a step starts to
// change is one more entry in its Plan… function below, and so proven,
// kept and written alike.
//
// The plans come in the order the run proves and keeps them (kNightSteps);
// the run carries them out in its own binding order, the system record last.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/msgbase.h"
#include "store/status.h"

namespace qs {

enum class NightStep {
  kSysopLogs,         // the node's logs in TRAP rotated, the day's report closed in
  kSystemRecord,      // STATUS.DAT replaced whole, last of all
  kInterruptedPacks,  // what a crash left of a base's replacement, finished
  kPacking,           // every base packed
  kRollover,          // USER.LST, ZLOG.DAT and USER.LOG in GFILES for a new day
};

// Which runs take a step, from the broadest.
enum class NightKind {
  kEveryRun,      // a log-only run too
  kFullRun,       // two arguments, or node 1
  kPackingRun,    // a full run whose second argument starts with P
  kRolloverRun,   // a full run on a new day
};

// What a step does to a file. A temporary or work name is kCreated: the
// step makes it and renames or erases it again.
enum class FileChange {
  kReplaced,   // a new file renamed over it, or it renamed away
  kRewritten,  // rewritten in place
  kAppended,   // appended to (and perhaps renamed away after)
  kCreated,    // made by the step where nothing stood
  kErased,     // erased
  // A base's index: the trimming first marks entries in place when the base
  // holds more live messages than `limit` (0: no limit), then it is replaced.
  kTrimmedReplaced,
};

// What the run proves of a file before its first change, a set of these;
// they are proven in the order listed here. Each stops the run with the DOS
// error the step would meet.
enum Proof : unsigned {
  kProveNothing = 0,
  kOpensToAppend = 1u << 0,   // when it is there, it opens for appending
  kReplaceable = 1u << 1,     // not read-only, opens for writing when there, a name can be made and removed beside it
  kOpensToWrite = 1u << 2,    // it is there and opens for reading and writing
  kLetsGo = 1u << 3,          // when it is a file, the host lets it be renamed and erased (neither immutable nor
                              // append-only); refused as `refused_as`
  kNotReadOnly = 1u << 4,     // when it is there, it is not read-only (refused as "rename")
  kEntryRemovable = 1u << 5,  // whatever stands under the name can be removed (a directory, an immutable file cannot)
};

struct PlannedFile {
  std::string dos_path;  // as the step forms it: a directory of STATUS.DAT and the name
  FileChange change = FileChange::kReplaced;
  unsigned proofs = kProveNothing;  // Proof bits
  const char* refused_as = "";      // the operation a failed kLetsGo names ("erase", "rename")
  // When set, the file is proven only if this file opens for reading and
  // writing: the pack passes over a base whose .BRD does not open.
  std::string proven_if_opens;
  int32_t limit = 0;  // kTrimmedReplaced: the base's MaxMessages
};

struct StepPlan {
  NightStep step = NightStep::kSysopLogs;
  // Whether the run proves this plan before its first change: a rollover
  // that is not due yet is kept (a pack may run past midnight) but not
  // proven; it proves itself when it starts.
  bool proven = true;
  // A name is made and removed in this directory before the files are
  // proven: where the step makes its work files. Empty: none.
  std::string probe_directory;
  // The step's work names as one wildcard, listed once for the kEntryRemovable
  // proofs instead of a look at each name. Empty: each name is looked at.
  std::string work_pattern;
  std::vector<PlannedFile> files;
  // The bases a pack step takes, in order (kInterruptedPacks, kPacking).
  std::vector<ListedBase> bases;
};

// What a night is planned from.
struct NightInputs {
  const StatusRecord& status;
  char node = '1';            // the node character, upper case
  bool full_run = false;
  bool packing = false;
  bool rollover_due = false;  // today differs from LastRunDate
};

// The static side of each step: which runs take it, and the directory of
// STATUS.DAT it works in. `probes_directory`: its plan is proven before the
// night's first change, and the proof makes and removes a name there, so a
// directory that takes no change stops those runs at their start, before
// anything changed.
struct NightStepInfo {
  NightStep step;
  NightKind runs;
  PathText StatusRecord::*directory;  // nullptr: the home directory
  bool probes_directory;
};
inline constexpr NightStepInfo kNightSteps[] = {
    {NightStep::kSysopLogs, NightKind::kEveryRun, &StatusRecord::TrapPath, true},
    {NightStep::kSystemRecord, NightKind::kFullRun, nullptr, true},
    {NightStep::kInterruptedPacks, NightKind::kFullRun, &StatusRecord::MsgsPath, false},
    {NightStep::kPacking, NightKind::kPackingRun, &StatusRecord::MsgsPath, true},
    {NightStep::kRollover, NightKind::kRolloverRun, &StatusRecord::GfilesPath, true},
};
const NightStepInfo& InfoOf(NightStep step);

// The node's sysop logs: TrapPath + "s" + node + "op.log", and with the
// number before ".log".
std::string CurrentSysopLogName(std::string_view trap_path, char node);
std::string NumberedSysopLogName(std::string_view trap_path, char node, int number);
// "C:\BBS\STATUS.DAT" -> "C:\BBS\STATUS.$$$": the name a replacement writes under.
std::string TemporaryNameOf(std::string_view dos_path);

// The bases whose replacement a crash interrupted: a marker stands in MSGS
// under a name that can be packed. By name (`board` 0, no limit).
std::vector<ListedBase> BasesWithMarkers(std::string_view msgs_path);

// One plan a step.
StepPlan PlanSysopLogs(const NightInputs& night);
StepPlan PlanSystemRecord(const NightInputs& night);
// BasesWithMarkers; looks at each base's work files for what the marker
// makes the step rename or erase.
StepPlan PlanInterruptedPacks(const NightInputs& night);
// Reads BOARDS.DAT (BasesThePackTakes); a base whose name cannot be packed
// is listed in `bases` but names no file.
StepPlan PlanPacking(const NightInputs& night);
StepPlan PlanRollover(const NightInputs& night);

// The steps this night takes, in kNightSteps order: the sysop logs always;
// on a full run the system record and the interrupted packs, the pack when
// it packs, and the rollover when it is due or the run packs (which may
// reach a new day; then it is proven only when due).
std::vector<NightStep> StepsOfNight(const NightInputs& night);
// The plan of one step (one of the Plan… functions above).
StepPlan PlanStep(NightStep step, const NightInputs& night);
// The plans of StepsOfNight, in that order.
std::vector<StepPlan> PlanNight(const NightInputs& night);

// The plan of one step among them, or nullptr when the night does not take it.
const StepPlan* FindPlan(const std::vector<StepPlan>& plans, NightStep step);

}  // namespace qs
