#include "store/nightplan.h"

#include <algorithm>

#include "common/text.h"
#include "platform/dirsearch.h"
#include "store/dayhistory.h"
#include "store/packing.h"
#include "store/users.h"

namespace qs {
namespace {

std::string DirectoryOf(const NightInputs& night, NightStep step) {
  const NightStepInfo& info = InfoOf(step);
  return info.directory == nullptr ? std::string() : (night.status.*info.directory).str();
}

StepPlan PlanOf(NightStep step) {
  StepPlan plan;
  plan.step = step;
  return plan;
}

void Add(StepPlan& plan, std::string dos_path, FileChange change, unsigned proofs = kProveNothing) {
  PlannedFile file;
  file.dos_path = std::move(dos_path);
  file.change = change;
  file.proofs = proofs;
  plan.files.push_back(std::move(file));
}

// A file replaced whole through its temporary name, which is made beside it.
void AddReplacedWhole(StepPlan& plan, const std::string& dos_path) {
  Add(plan, dos_path, FileChange::kReplaced, kReplaceable);
  Add(plan, TemporaryNameOf(dos_path), FileChange::kCreated);
}

// What a crash left of a base's replacement is finished: a work file renamed
// over its half of the pair or erased, then the marker erased. What the
// marker's state makes the step do is proven: the half of the pair a work
// file is renamed over is not read-only, and each work file that is renamed
// or erased lets go, so a replacement that cannot be finished stops the run
// before its first change (the sysop logs are rotated before this step).
void AddInterruptedBase(StepPlan& plan, const BaseFiles& base) {
  const Replacement state = StateOfReplacement(true, qp::FilePresent(base.pk1()), qp::FilePresent(base.pk2()));
  const auto add = [&](const std::string& dos_path, FileChange change, unsigned proofs, const char* refused_as) {
    Add(plan, dos_path, change, proofs);
    plan.files.back().refused_as = refused_as;
  };
  const bool brd_pending = state == Replacement::kBrdPending, mix_pending = state == Replacement::kMixPending;
  const bool not_started = state == Replacement::kNotStarted;
  add(base.brd(), FileChange::kReplaced, brd_pending ? kNotReadOnly : kProveNothing, "");
  add(base.mix(), FileChange::kReplaced, mix_pending ? kNotReadOnly : kProveNothing, "");
  add(base.pk1(), FileChange::kReplaced, brd_pending || not_started ? kLetsGo : kProveNothing,
      brd_pending ? "rename" : "erase");
  add(base.pk2(), FileChange::kReplaced, mix_pending || not_started ? kLetsGo : kProveNothing,
      mix_pending ? "rename" : "erase");
  // The old pair's second names, which a crash in the pack's last look left.
  add(base.old_brd(), FileChange::kReplaced, kProveNothing, "");
  add(base.old_mix(), FileChange::kReplaced, kProveNothing, "");
  // The marker is our own entry, erased as it stands (a link is never followed).
  add(base.marker(), FileChange::kErased, kProveNothing, "");
}

// A base the pack takes: its pair replaced through the work files and the
// marker made beside them. What is proven of it counts only when its .BRD
// opens, as the pack passes over a base whose .BRD does not.
void AddPackedBase(StepPlan& plan, const BaseFiles& base, int32_t limit) {
  Add(plan, base.brd(), FileChange::kReplaced);
  Add(plan, base.mix(), FileChange::kTrimmedReplaced, kOpensToWrite);
  plan.files.back().limit = limit;
  plan.files.back().proven_if_opens = base.brd();
  // The work files, the marker, and the old pair's second names, which the
  // pack gives the old pair for its last look at the nodes.
  for (const std::string& work : {base.pk1(), base.pk2(), base.marker(), base.old_brd(), base.old_mix()}) {
    Add(plan, work, FileChange::kCreated, kEntryRemovable);
    plan.files.back().proven_if_opens = base.brd();
  }
}

}  // namespace

const NightStepInfo& InfoOf(NightStep step) {
  return *std::find_if(std::begin(kNightSteps), std::end(kNightSteps),
                       [&](const NightStepInfo& info) { return info.step == step; });
}

std::string CurrentSysopLogName(std::string_view trap_path, char node) {
  return std::string(trap_path) + "s" + std::string(1, node) + "op.log";
}

std::string NumberedSysopLogName(std::string_view trap_path, char node, int number) {
  return std::string(trap_path) + "s" + std::string(1, node) + "op" + qc::NumberText(number) + ".log";
}

std::string TemporaryNameOf(std::string_view dos_path) {
  const size_t name_at = dos_path.find_last_of("\\/:") + 1;  // npos + 1 is 0
  const std::string_view name = dos_path.substr(name_at);
  return std::string(dos_path.substr(0, name_at)) + std::string(name.substr(0, name.find('.'))) + ".$$$";
}

// The rotation: log N is erased (log 0 with a count of 0), logs N-1 .. 1 move
// up one number, the day's report is appended to the current log, which then
// becomes log 1, and a new current log starts. Its proof: the current log
// takes the report and a name can be made beside it; no log that moves or
// goes is immutable or append-only; and with a count of 0 or 1 the log 1
// that the current log lands on is not read-only.
StepPlan PlanSysopLogs(const NightInputs& night) {
  StepPlan plan = PlanOf(NightStep::kSysopLogs);
  const std::string trap = DirectoryOf(night, NightStep::kSysopLogs);
  const int count = night.status.SysopLogCount;
  const std::string current = CurrentSysopLogName(trap, night.node);
  Add(plan, current, FileChange::kAppended, kOpensToAppend | kReplaceable);
  // The proof's name beside it.
  Add(plan, TemporaryNameOf(current), FileChange::kCreated);
  // Log 0 is named whatever the count, as the kept nights have always named it.
  for (int k = 0; k <= std::max(count, 1); ++k) {
    const bool erased = k == count;
    Add(plan, NumberedSysopLogName(trap, night.node, k), k == 0 ? FileChange::kErased : FileChange::kReplaced);
    PlannedFile& log = plan.files.back();
    if (k >= 1 && k <= count) {
      log.proofs |= kLetsGo;
      log.refused_as = erased ? "erase" : "rename";
    }
    if (k == 1 && count <= 1) log.proofs |= kNotReadOnly;
  }
  return plan;
}

StepPlan PlanSystemRecord(const NightInputs&) {
  StepPlan plan = PlanOf(NightStep::kSystemRecord);
  AddReplacedWhole(plan, kStatusFile);
  return plan;
}

std::vector<ListedBase> BasesWithMarkers(std::string_view msgs_path) {
  std::vector<ListedBase> bases;
  // Every marker: the marker's name with the stem a wildcard.
  const std::string msgs(msgs_path);
  const size_t extension = BaseFiles{""}.marker().size();
  for (const qp::DirEntry& marker : qp::FindEntries(BaseFiles{msgs + "*"}.marker(), qp::kAttrAll)) {
    std::string stem = marker.name.substr(0, marker.name.size() - extension);
    if (IsPackableStem(stem)) bases.push_back({std::move(stem), 0, 0});
  }
  return bases;
}

StepPlan PlanInterruptedPacks(const NightInputs& night) {
  StepPlan plan = PlanOf(NightStep::kInterruptedPacks);
  const std::string msgs = DirectoryOf(night, NightStep::kInterruptedPacks);
  plan.bases = BasesWithMarkers(msgs);
  for (const ListedBase& base : plan.bases) AddInterruptedBase(plan, BaseFiles{msgs + base.base_name});
  return plan;
}

StepPlan PlanPacking(const NightInputs& night) {
  StepPlan plan = PlanOf(NightStep::kPacking);
  const std::string msgs = DirectoryOf(night, NightStep::kPacking);
  plan.probe_directory = msgs;
  plan.work_pattern = msgs + "*.PK?";
  plan.bases = BasesThePackTakes(night.status.GfilesPath.str());
  for (const ListedBase& listed : plan.bases) {
    const std::string stem = BaseStem(listed.base_name);
    if (IsPackableStem(stem)) AddPackedBase(plan, BaseFiles{msgs + stem}, listed.max_messages);
  }
  // The packing note, once every base is packed; the sysop logs prove it.
  Add(plan, CurrentSysopLogName(night.status.TrapPath.str(), night.node), FileChange::kAppended);
  return plan;
}

// Every user's day fields rewritten in place, then the history and the
// callers log each replaced whole.
StepPlan PlanRollover(const NightInputs& night) {
  StepPlan plan = PlanOf(NightStep::kRollover);
  plan.proven = night.rollover_due;
  const std::string gfiles = DirectoryOf(night, NightStep::kRollover);
  Add(plan, gfiles + kUsersFile, FileChange::kRewritten, kOpensToWrite);
  AddReplacedWhole(plan, gfiles + kHistoryFile);
  AddReplacedWhole(plan, gfiles + kCallersLogFile);
  return plan;
}

std::vector<NightStep> StepsOfNight(const NightInputs& night) {
  std::vector<NightStep> steps{NightStep::kSysopLogs};
  if (!night.full_run) return steps;
  steps.push_back(NightStep::kSystemRecord);
  steps.push_back(NightStep::kInterruptedPacks);
  if (night.packing) steps.push_back(NightStep::kPacking);
  // A pack that runs past midnight makes the rollover due later in the same
  // run, so a packing night plans the rollover too.
  if (night.rollover_due || night.packing) steps.push_back(NightStep::kRollover);
  return steps;
}

StepPlan PlanStep(NightStep step, const NightInputs& night) {
  switch (step) {
    case NightStep::kSysopLogs:
      return PlanSysopLogs(night);
    case NightStep::kSystemRecord:
      return PlanSystemRecord(night);
    case NightStep::kInterruptedPacks:
      return PlanInterruptedPacks(night);
    case NightStep::kPacking:
      return PlanPacking(night);
    case NightStep::kRollover:
      return PlanRollover(night);
  }
  return PlanOf(step);
}

std::vector<StepPlan> PlanNight(const NightInputs& night) {
  std::vector<StepPlan> plans;
  for (NightStep step : StepsOfNight(night)) plans.push_back(PlanStep(step, night));
  return plans;
}

const StepPlan* FindPlan(const std::vector<StepPlan>& plans, NightStep step) {
  for (const StepPlan& plan : plans) {
    if (plan.step == step) return &plan;
  }
  return nullptr;
}

}  // namespace qs
