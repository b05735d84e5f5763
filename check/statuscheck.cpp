#include "check/statuscheck.h"


#include <cstddef>

#include "check/filefindings.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "store/nightplan.h"
#include "store/status.h"

namespace qk {
namespace {

constexpr int64_t kRecordSize = sizeof(qs::StatusRecord);

// Which runs of duskwork a directory that takes no change stops at their
// start: the broadest of the steps whose proof makes a name there. Null
// when none does.
const char* RunsStoppedIn(qs::PathText qs::StatusRecord::*field) {
  const qs::NightStepInfo* broadest = nullptr;
  for (const qs::NightStepInfo& step : qs::kNightSteps) {
    if (step.directory != field || !step.probes_directory) continue;
    if (broadest == nullptr || step.runs < broadest->runs) broadest = &step;
  }
  if (broadest == nullptr) return nullptr;
  switch (broadest->runs) {
    case qs::NightKind::kEveryRun:
      return "every duskwork run";
    case qs::NightKind::kFullRun:
      return "every full duskwork run";
    case qs::NightKind::kPackingRun:
      return "every duskwork run that packs";
    case qs::NightKind::kRolloverRun:
      return "every duskwork run that rolls the day over";
  }
  return nullptr;
}

// Why an existing directory takes no change: the emulator's read-only mount
// when that is the cause, so the sysop looks at the mount line, not the disk.
std::string RefusalReason(const std::string& dos_path) {
  const qp::Drive* drive = qp::ActiveDrives().Find(qp::FullDosPath(dos_path)[0]);
  if (drive != nullptr && drive->read_only) {
    return std::string("the emulator mounts drive ") + drive->letter + ": read-only, " + drive->origin;
  }
  return "immutable or on a read-only file system";
}

// True when the path names an existing directory and file names can be
// formed from it by plain concatenation, as every program does. A directory
// that takes no change stops the runs that write there, unless every run
// stops before, at a STATUS.DAT that does not open for writing
// (`status_refused`).
bool CheckPath(const qs::StatusDirectory& field, const std::string& path, const std::string& file,
               bool status_refused, Item& item) {
  std::string what = std::string(field.name) + " \"" + path + "\" ";
  if (path.empty()) {
    item.Problem(file, static_cast<int64_t>(field.offset), std::string(field.name) + " is empty");
    return false;
  }
  std::string host;
  bool directory = false;
  try {
    host = qp::HostPath(path, qp::Lookup::kExisting, "find");
    directory = qp::LookThroughHostPath(host, "find", qp::FullDosPath(path)).directory();
  } catch (const qp::DosError& error) {
    item.Problem(file, static_cast<int64_t>(field.offset),
                 what + "does not resolve: " + qp::DosErrorReason(error) +
                     (error.note().empty() ? std::string() : "; " + error.note()));
    return false;
  }
  if (!directory) {
    item.Problem(file, static_cast<int64_t>(field.offset), what + "is not a directory (" + host + ")");
    return false;
  }
  if (path.back() != '\\' && path.back() != '/') {
    item.Problem(file, static_cast<int64_t>(field.offset),
                 what + "does not end in a backslash, so the file names formed from it miss the directory");
    return false;
  }
  // Root writes to a directory whatever its mode, but not to an immutable one.
  const char* stopped_runs = RunsStoppedIn(field.field);
  if (stopped_runs != nullptr && !status_refused && qp::HostRefusesChange(path)) {
    item.Problem(file, static_cast<int64_t>(field.offset),
                 what + "refuses every change (" + RefusalReason(path) + "); " + stopped_runs +
                     " stops at its start with Runtime error 5, having changed nothing");
  }
  return true;
}

// duskwork opens the system record for reading and writing before anything
// else, as the board's own program does, so a read-only one ends every run
// right there: the message of a missing file, exit code 254, nothing changed.
// True when it foretells that stop.
bool ForecastReadOnly(Item& item) {
  if (!qp::RefusesWriting(item.name)) return false;
  item.Problem(item.name, -1,
               "is read-only; every duskwork run stops at the start with \"Unable to find STATUS.DAT\" and exit "
               "code 254, having changed nothing");
  return true;
}

// Every run creates its lock and STATUS.$$$ in the home directory first.
void ForecastImmutableHome(Item& item) {
  const std::string home = qp::CurrentDosDirectory();
  if (!qp::HostRefusesChange(home)) return;
  item.Problem(item.name, -1,
               "lies in " + home + ", which refuses every change (" + RefusalReason(home) +
                   "); every duskwork run stops at its start with Runtime error 5, having changed nothing");
}

}  // namespace

StatusCheck CheckStatus() {
  StatusCheck check;
  Item& item = check.item;
  item.kind = "system";
  item.name = DosNameOf(qs::kStatusFile);
  // No system record, no board: nothing else can be found.
  std::string refused;
  qp::DosFile file = qs::OpenStatusForReading(refused);
  if (!refused.empty()) throw CannotCheck(refused);
  item.name = file.dos_name();
  int64_t size = file.Size();
  item.Fact("bytes", size);
  const bool status_refused = ForecastReadOnly(item);
  if (!status_refused) ForecastImmutableHome(item);
  if (size != kRecordSize) {
    item.Problem(item.name, size < kRecordSize ? 0 : kRecordSize,
                 "is " + std::to_string(size) + " bytes; the system record is exactly one record of " +
                     std::to_string(kRecordSize) + " bytes");
  }
  if (size < kRecordSize) {
    item.summary = "no whole system record: nothing else can be checked";
    return check;
  }
  qs::StatusRecord record;
  file.Seek(0);
  file.ReadExact(&record, sizeof record);
  check.record = record;
  int resolved = 0;
  for (const qs::StatusDirectory& field : qs::kStatusDirectories) {
    std::string path = (record.*field.field).str();
    bool ok = CheckPath(field, path, item.name, status_refused, item);
    resolved += ok ? 1 : 0;
    if (ok && field.field == &qs::StatusRecord::GfilesPath) check.directories.gfiles = path;
    if (ok && field.field == &qs::StatusRecord::MsgsPath) check.directories.msgs = path;
  }
  item.Fact("paths_resolved", resolved);
  item.Fact("last_run_date", record.LastRunDate.str());
  item.summary = "system record; " + std::to_string(resolved) + " of " + std::to_string(std::size(qs::kStatusDirectories)) + " directories resolve; last full run " +
                 (record.LastRunDate.size() ? record.LastRunDate.str() : std::string("never"));
  return check;
}

}  // namespace qk
