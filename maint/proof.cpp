#include "maint/proof.h"

#include <map>
#include <set>
#include <string>

#include "common/datetext.h"
#include "common/filesearch.h"
#include "platform/asciitext.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"

namespace qm {
namespace {

std::string NameIn(const std::string& dos_path) {
  const size_t cut = dos_path.find_last_of("\\/:");
  return qp::AsciiUpper(cut == std::string::npos ? dos_path : dos_path.substr(cut + 1));
}

// What a step's proof has looked at once: the work names that stand, and
// which files that gate others opened.
class StepLooks {
 public:
  explicit StepLooks(const qs::StepPlan& plan) : listed_(!plan.work_pattern.empty()) {
    // Looked at once for all names: each asked one by one would be a miss
    // that asks the directory again.
    if (!listed_) return;
    for (const qp::DirEntry& entry : qp::FindEntries(plan.work_pattern, qp::kAttrAll)) work_entries_.insert(entry.name);
  }

  bool Stands(const std::string& dos_path) const {
    return listed_ ? work_entries_.count(NameIn(dos_path)) != 0 : qp::EntryPresent(dos_path);
  }

  // Whether the file opens for reading and writing; asked once a file.
  bool Opens(const std::string& dos_path) {
    auto [it, added] = opens_.emplace(dos_path, false);
    if (!added) return it->second;
    try {
      qp::DosFile::Open(dos_path, qp::OpenMode::kReadWrite).Close();
      it->second = true;
    } catch (const qp::DosError&) {
    }
    return it->second;
  }

 private:
  bool listed_;
  std::set<std::string> work_entries_;
  std::map<std::string, bool> opens_;
};

void ProveFile(const qs::PlannedFile& file, const StepLooks& looks) {
  const std::string& name = file.dos_path;
  if ((file.proofs & qs::kOpensToAppend) != 0 && qc::FileExists(name)) qp::DosFile::OpenAppend(name).Close();
  if ((file.proofs & qs::kReplaceable) != 0) ProveReplaceable(name);
  if ((file.proofs & qs::kOpensToWrite) != 0) qp::DosFile::Open(name, qp::OpenMode::kReadWrite).Close();
  // A read-only file moves, as on DOS; one the host will not let go
  // (immutable or append-only) would stop the step after its first change.
  // Any entry of the name counts, opened for reading: a named pipe, a device
  // or a directory there is refused (a directory listing does not show them).
  if ((file.proofs & qs::kLetsGo) != 0 && qp::EntryPresent(name) && qp::FilePresent(name) &&
      (qp::HostRefusesChange(name) || qp::HostForbidsRemoval(name))) {
    qp::ThrowDos(qp::kAccessDenied, file.refused_as, qp::FullDosPath(name));
  }
  if ((file.proofs & qs::kNotReadOnly) != 0 && qc::FileExists(name) && qp::RefusesWriting(name)) {
    qp::ThrowDos(qp::kAccessDenied, "rename", qp::FullDosPath(name));
  }
  // The step makes the name afresh: what stands under it (a directory, an
  // immutable file) must let it be.
  if ((file.proofs & qs::kEntryRemovable) != 0 && looks.Stands(name)) qp::ProveOwnEntryRemovable(name);
}

}  // namespace

qs::NightInputs NightInputsOf(const RunContext& ctx) {
  return {.status = ctx.status,
          .node = ctx.node_char,
          .full_run = ctx.full_run,
          .packing = ctx.packing,
          .rollover_due = RolloverDue(ctx)};
}

bool RolloverDue(const RunContext& ctx) {
  qc::DateText today;
  today = qc::TodayDateText();
  // Any difference counts, an earlier date too: a clock set back still
  // starts a new day.
  return !(today == ctx.status.LastRunDate);
}

void ProveStep(const qs::StepPlan& plan) {
  // Where the step makes its work files, a name can be made and removed.
  if (!plan.probe_directory.empty()) ProveReplaceable(plan.probe_directory + "duskwork");
  StepLooks looks(plan);
  // A file that the plan names twice (a base the board list names twice) is
  // proven once.
  std::set<std::string> proven;
  for (const qs::PlannedFile& file : plan.files) {
    if (file.proofs == qs::kProveNothing || !proven.insert(file.dos_path).second) continue;
    if (!file.proven_if_opens.empty() && !looks.Opens(file.proven_if_opens)) continue;
    ProveFile(file, looks);
  }
}

std::vector<qs::StepPlan> PlanAndProveNight(const qs::NightInputs& night) {
  const std::vector<qs::NightStep> steps = qs::StepsOfNight(night);
  std::vector<qs::StepPlan> plans(steps.size());
  for (const bool proven_first : {true, false}) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (qs::InfoOf(steps[i]).probes_directory != proven_first) continue;
      plans[i] = qs::PlanStep(steps[i], night);
      if (plans[i].proven) ProveStep(plans[i]);
    }
  }
  return plans;
}

}  // namespace qm
