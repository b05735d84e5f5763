// Crash rule of the keep step (--keep N): a kill at any system call leaves
// the night undoable, or not started.
//
// 1. The night is built in NIGHTS\NEW, which no reader takes for a night:
//    a hard link to every file that the night replaces by a rename or
//    erases (its old inode, untouched by the night), a copy of every
//    file it rewrites in place (USER.LST, a .MIX that the trimming marks),
//    a link and the old length of the sysop log it appends to, and the names
//    of the files it may create. The copies are flushed, all made before
//    any is flushed. Then the list NIGHT.LST is written through
//    NIGHT.$$$, flushed and renamed, and the directory flushed, which puts
//    the links on the disk too. A kill up to here leaves a NEW that the next
//    run removes: nothing has changed on the board, the night not started.
// 2. The oldest nights beyond N - 1 go (each renamed OLD first, so that a
//    night is never half there), the others move up one number, and NEW is
//    renamed NIGHTS\1 and NIGHTS flushed. Only then does the night change
//    the board. A kill among these renames loses at most a night that was to
//    go anyway; the numbers may have a gap, which readers pass over (the
//    lowest is the newest) and the next keep closes.
// 3. From the first change on, NIGHTS\1 holds the whole state before the
//    night, without an end: it can be undone (with --force, as nothing tells
//    whether the board has worked since). A full run that is killed and run
//    again before STATUS.DAT is replaced is the same night: it keeps what is
//    not kept yet (the list replaced whole again) and nothing twice, so the
//    first run's state before the night stays the one that is restored.
// 4. When the night is over, the end state of each file (size and stamp) is
//    recorded by one more replacement of the list, which is what lets
//    --undo see that the board has worked since. A kill before it leaves
//    the night without an end, as in 3.
//
// The board's own files are never opened for writing here, and nothing of
// the board is written inside NIGHTS: a link shares an inode that the night
// no longer writes, a copy is a new file.

#include "maint/keep.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "common/datetext.h"
#include "common/recordfile.h"
#include "maint/runcontext.h"
#include "maint/sysoplog.h"
#include "platform/asciitext.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/hostcalls.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/packing.h"
#include "store/status.h"
#include "store/users.h"

namespace qm {
namespace {

using qs::KeptAs;
using qs::KeptFile;
using qs::KeptNight;
using qs::NightChange;

constexpr size_t kCopyBuffer = 1024 * 1024;
constexpr int64_t kEntrySize = sizeof(qs::MessageIndexEntry);

std::string LastComponent(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// "C:\BBS\STATUS.DAT" -> "C:\BBS\STATUS.$$$", as the replacements name theirs.
std::string TemporaryOf(const std::string& dos_path) {
  const std::string full = qp::FullDosPath(dos_path);
  const size_t backslash = full.rfind('\\');
  const std::string name = full.substr(backslash + 1);
  return full.substr(0, backslash + 1) + name.substr(0, name.find('.')) + ".$$$";
}

// The files of the night, each once: where one is planned twice, a change in
// place wins over a rename (a base that the board list names twice).
class Plan {
 public:
  void Add(const std::string& dos_path, NightChange change) {
    const std::string key = qp::FullDosPath(dos_path);
    auto [it, added] = index_.emplace(key, files_.size());
    if (added) {
      files_.push_back({key, change});
    } else if (change == NightChange::kInPlace) {
      files_[it->second].change = change;
    }
  }
  // A file the night may create and remove again: a temporary or work name.
  void AddMayCreate(const std::string& dos_path) { Add(dos_path, NightChange::kReplaced); }
  const std::vector<PlannedFile>& files() const { return files_; }

 private:
  std::vector<PlannedFile> files_;
  std::map<std::string, size_t> index_;
};

void PlanSysopLogs(const RunContext& ctx, Plan& plan) {
  const std::string trap = ctx.status.TrapPath.str();
  const std::string current = CurrentLogName(trap, ctx.node_char);
  plan.Add(current, NightChange::kAppended);
  plan.AddMayCreate(TemporaryOf(current));
  // The rotation erases log N (log 0 with a count of 0), moves 1..N-1 up,
  // and renames the current log to 1.
  const int last = std::max<int>(ctx.status.SysopLogCount, 1);
  for (int k = 0; k <= last; ++k) plan.Add(NumberedLogName(trap, ctx.node_char, k), NightChange::kReplaced);
}

void PlanBaseFiles(const qs::BaseFiles& base, NightChange mix_change, Plan& plan) {
  plan.Add(base.brd(), NightChange::kReplaced);
  plan.Add(base.mix(), mix_change);
  for (const std::string& work : {base.pk1(), base.pk2(), base.marker(), base.old_brd(), base.old_mix()}) {
    plan.AddMayCreate(work);
  }
}

// Whether the pack's trimming will mark entries of this .MIX in place; the
// same decision the packer makes from the same counts.
bool TrimmingMarks(const std::string& mix_name, int32_t max_messages) {
  if (max_messages <= 0 || !qp::FilePresent(mix_name)) return false;
  qp::DosFile mix = qp::DosFile::Open(mix_name, qp::OpenMode::kRead);
  const uint32_t count = static_cast<uint32_t>(mix.Size() / kEntrySize);
  bool marks = false;
  if (qs::TrimmingApplies(count, max_messages)) {
    qp::BufferedReader reader(mix);
    marks = qs::TrimSurplus(qs::CountLive(reader, count), max_messages) > 0;
  }
  mix.Close();
  return marks;
}

void PlanBase(const std::string& msgs, const std::string& base_name, int32_t max_messages, Plan& plan) {
  const std::string stem = qs::BaseStem(base_name);
  if (!qs::IsPackableStem(stem)) return;
  const qs::BaseFiles base{msgs + stem};
  PlanBaseFiles(base, TrimmingMarks(base.mix(), max_messages) ? NightChange::kInPlace : NightChange::kReplaced, plan);
}

void PlanPacking(const RunContext& ctx, Plan& plan) {
  const std::string msgs = ctx.status.MsgsPath.str();
  PlanBase(msgs, "email", 0, plan);
  auto boards = qc::RecordFile<qs::BoardRecord>::Open(ctx.status.GfilesPath.str() + qs::kBoardsFile, qp::OpenMode::kRead);
  const uint32_t count = boards.Count();
  for (uint32_t i = 0; i < count; ++i) {
    const qs::BoardRecord board = boards.Read(i);
    PlanBase(msgs, board.BaseName.str(), board.MaxMessages.get(), plan);
  }
  boards.Close();
}

// The replacements that an interrupted pack left, which every full run finishes.
void PlanInterruptedPacks(const RunContext& ctx, Plan& plan) {
  const std::string msgs = ctx.status.MsgsPath.str();
  for (const qp::DirEntry& marker : qp::FindEntries(msgs + "*.PKR", qp::kAttrAll)) {
    const std::string stem = marker.name.substr(0, marker.name.size() - 4);
    if (qs::IsPackableStem(stem)) PlanBaseFiles(qs::BaseFiles{msgs + stem}, NightChange::kReplaced, plan);
  }
}

void PlanRollover(const RunContext& ctx, Plan& plan) {
  const std::string gfiles = ctx.status.GfilesPath.str();
  plan.Add(gfiles + qs::kUsersFile, NightChange::kInPlace);
  for (const char* name : {qs::kHistoryFile, "user.log"}) {
    plan.Add(gfiles + name, NightChange::kReplaced);
    plan.AddMayCreate(TemporaryOf(gfiles + name));
  }
}

std::vector<PlannedFile> FilesTheNightChanges(const RunContext& ctx) {
  Plan plan;
  PlanSysopLogs(ctx, plan);
  if (ctx.full_run) {
    plan.Add(qs::kStatusFile, NightChange::kReplaced);
    plan.AddMayCreate(TemporaryOf(qs::kStatusFile));
    PlanInterruptedPacks(ctx, plan);
    if (ctx.packing) PlanPacking(ctx, plan);
    // A pack that runs past midnight makes the rollover due later in the
    // same run, so a packing night keeps the rollover's files too.
    if (ctx.packing || qc::TodayDateText() != ctx.status.LastRunDate.str()) PlanRollover(ctx, plan);
  }
  return plan.files();
}

std::string KeptName(size_t index) {
  std::string digits = std::to_string(index);
  return std::string(8 - std::min<size_t>(8, digits.size()), '0') + digits + ".KEP";
}

std::string HostOf(std::string_view dos_path, qp::Lookup lookup, const std::string& operation) {
  return qp::HostPath(dos_path, lookup, operation);
}

// Keeps one file in the night's directory as entry `index`.
KeptFile KeepFile(const PlannedFile& planned, std::string_view night_dir, size_t index) {
  KeptFile kept;
  kept.dos_path = planned.dos_path;
  kept.before = qs::StateOf(planned.dos_path);
  if (!kept.before.exists) {
    kept.change = NightChange::kCreated;
    kept.host_name = LastComponent(planned.dos_path);
    return kept;
  }
  const std::string host = HostOf(planned.dos_path, qp::Lookup::kExisting, "keep");
  kept.change = planned.change;
  kept.host_name = LastComponent(host);
  kept.kept_name = KeptName(index);
  const std::string kept_dos = qs::FileIn(night_dir, kept.kept_name);
  const std::string kept_host = HostOf(kept_dos, qp::Lookup::kMayCreate, "keep");
  // A name left by a keep that was killed before its list named it. (Asked
  // of the layer's listing first: a removal that fails makes it list the
  // directory afresh.)
  if (qp::EntryPresent(kept_dos)) qp::EraseOwnEntry(kept_dos);
  if (planned.change != NightChange::kInPlace) {
    if (LinkOrSayNot(host, kept_host, kept.dos_path)) {
      kept.kept_as = KeptAs::kLink;
      return kept;
    }
    kept.copied_for_want_of_link = true;
  }
  // Flushed with the others before the list names them (FlushCopies).
  CopyKeepingAttributes(planned.dos_path, kept_dos, CopyFlush::kLater);
  kept.kept_as = KeptAs::kCopy;
  return kept;
}

// The copies of a night on the disk before its list: their write-back was
// started as each was made, so the first flush commits most of them and the
// others find little left to wait for.
void FlushCopies(const std::vector<KeptFile>& files, std::string_view night_dir, size_t from) {
  for (size_t i = from; i < files.size(); ++i) {
    if (files[i].kept_as != KeptAs::kCopy) continue;
    qp::DosFile copy = qp::DosFile::Open(qs::FileIn(night_dir, files[i].kept_name), qp::OpenMode::kRead);
    copy.Sync();
    copy.Close();
  }
}

// The newest night is this run's own when a full run of the same node was
// stopped before it replaced STATUS.DAT (which is then as it found it).
bool ContinuesNight(const KeptNight& night, const RunContext& ctx) {
  if (night.has_ended() || !night.full_run || !ctx.full_run || night.node != ctx.node_char) return false;
  const KeptFile* status = night.FileNamed(qp::FullDosPath(qs::kStatusFile));
  if (status == nullptr) return false;
  const qs::FileState now = qs::StateOf(qs::kStatusFile);
  return now.exists && status->before.exists && now.inode == status->before.inode &&
         now.device == status->before.device && now.SameContentStamp(status->before);
}

void KeepMissingFiles(const std::vector<PlannedFile>& plan, std::string_view night_dir, KeptNight& night) {
  const size_t kept_before = night.files.size();
  for (const PlannedFile& planned : plan) {
    if (night.FileNamed(planned.dos_path) != nullptr) continue;
    night.files.push_back(KeepFile(planned, night_dir, night.files.size()));
  }
  if (night.files.size() == kept_before) return;
  FlushCopies(night.files, night_dir, kept_before);
  qs::WriteManifest(night_dir, night);
}

std::string NowText() { return qc::TodayDateText() + " " + qc::NowTimeText(); }

KeptNight NewNight(const RunContext& ctx) {
  KeptNight night;
  night.node = ctx.node_char;
  night.full_run = ctx.full_run;
  night.began = NowText();
  // As the night spells it, so that a log the undo starts has the night's name.
  night.current_log = CurrentLogName(ctx.status.TrapPath.str(), ctx.node_char);
  return night;
}

void MakeNightsDirectory() {
  if (!qp::EntryPresent(qs::kNightsDirectory)) qp::MakeDirectory(qs::kNightsDirectory);
}

bool IsSameState(const qs::FileState& a, const qs::FileState& b) {
  return a.SameContentStamp(b) && (!a.exists || (a.inode == b.inode && a.device == b.device));
}

}  // namespace

bool LinkOrSayNot(const std::string& from_host, const std::string& to_host, const std::string& dos_name) {
  if (qp::host::Link(from_host, to_host) == 0) return true;
  const int error_number = errno;
  switch (error_number) {
    case EXDEV:    // another file system (a drive mapped elsewhere)
    case EPERM:    // a file system without hard links
    case ENOTSUP:  // (EOPNOTSUPP is the same number on Linux)
    case EMLINK:   // the file has as many links as it may
      return false;
    default:
      qp::ThrowDos(qp::DosCodeFromErrno(error_number), "keep", qp::FullDosPath(dos_name));
  }
}

void CopyKeepingAttributes(std::string_view from_dos_path, std::string_view to_dos_path, CopyFlush flush) {
  qp::DosFile from = qp::DosFile::Open(from_dos_path, qp::OpenMode::kRead);
  qp::DosFile to = qp::DosFile::CreateFresh(to_dos_path);
  qp::AdoptModeAndOwner(to, from_dos_path);
  std::string buffer(kCopyBuffer, '\0');
  for (;;) {
    const size_t n = from.ReadSome(buffer.data(), buffer.size());
    if (n == 0) break;
    to.Write(buffer.data(), n);
  }
  to.SetStamp(from.Stamp());
  from.Close();
  if (flush == CopyFlush::kNow) {
    to.Sync();
  } else {
    to.StartWriteback(0, to.Position());
  }
  to.Close();
}

void RenameNight(std::string_view from_name, std::string_view to_name) {
  const std::string from_dos = qs::NightDirectory(from_name);
  const std::string from = HostOf(from_dos, qp::Lookup::kExisting, "rename");
  const std::string to = HostOf(qs::NightDirectory(to_name), qp::Lookup::kMayCreate, "rename");
  if (qp::host::Rename(from, to) != 0) qp::ThrowDos(qp::DosCodeFromErrno(errno), "rename", qp::FullDosPath(from_dos));
}

void RemoveNightDirectory(std::string_view dos_directory) {
  const std::string full = qp::FullDosPath(dos_directory);
  const std::string host = HostOf(dos_directory, qp::Lookup::kExisting, "erase");
  // Only a directory of our own is emptied: a symbolic link (or anything
  // else) under a night's name would lead the removal to files elsewhere.
  struct stat status {};
  if (qp::host::Lstat(host, &status) != 0) qp::ThrowDos(qp::DosCodeFromErrno(errno), "erase", full);
  if (!S_ISDIR(status.st_mode)) qp::ThrowDos(qp::kAccessDenied, "erase", full);
  std::vector<std::string> names;
  if (!qp::host::ReadDirectoryNames(host, names)) qp::ThrowDos(qp::DosCodeFromErrno(errno), "erase", full);
  for (const std::string& name : names) {
    if (qp::host::Unlink(host + "/" + name) != 0 && errno != ENOENT) {
      qp::ThrowDos(qp::DosCodeFromErrno(errno), "erase", full + "\\" + qp::AsciiUpper(name));
    }
  }
  if (qp::host::Rmdir(host) != 0) qp::ThrowDos(qp::DosCodeFromErrno(errno), "erase", full);
}

void RemoveLeftoverNights() {
  for (const char* name : {qs::kBuildingNight, qs::kRetiredNight}) {
    const std::string dir = qs::NightDirectory(name);
    if (qp::EntryPresent(dir)) RemoveNightDirectory(dir);
  }
}

void RenumberNights(const std::vector<int>& numbers, int first) {
  // The targets keep the order, so those that move down go first, lowest
  // first, then those that move up, highest first: no rename meets a night
  // still standing on its target.
  for (size_t i = 0; i < numbers.size(); ++i) {
    const int target = first + static_cast<int>(i);
    if (numbers[i] > target) RenameNight(std::to_string(numbers[i]), std::to_string(target));
  }
  for (size_t i = numbers.size(); i-- > 0;) {
    const int target = first + static_cast<int>(i);
    if (numbers[i] < target) RenameNight(std::to_string(numbers[i]), std::to_string(target));
  }
}

void KeepBeforeFirstChange(RunContext& ctx) {
  if (ctx.keep_nights <= 0) return;
  MakeNightsDirectory();
  RemoveLeftoverNights();
  const std::vector<PlannedFile> plan = FilesTheNightChanges(ctx);
  std::vector<int> numbers = qs::KeptNightNumbers();
  if (!numbers.empty()) {
    const std::string newest = qs::NightDirectory(numbers.front());
    std::optional<KeptNight> night = qs::ReadManifest(newest);
    if (night && ContinuesNight(*night, ctx)) {
      KeepMissingFiles(plan, newest, *night);
      ctx.night_kept = true;
      return;
    }
  }
  const std::string building = qs::NightDirectory(qs::kBuildingNight);
  qp::MakeDirectory(building);
  KeptNight night = NewNight(ctx);
  for (const PlannedFile& planned : plan) night.files.push_back(KeepFile(planned, building, night.files.size()));
  FlushCopies(night.files, building, 0);
  qs::WriteManifest(building, night);

  // Room for the new night: the oldest beyond N - 1 go, the rest move up.
  const size_t stay = static_cast<size_t>(ctx.keep_nights - 1);
  while (numbers.size() > stay) {
    RenameNight(std::to_string(numbers.back()), qs::kRetiredNight);
    RemoveNightDirectory(qs::NightDirectory(qs::kRetiredNight));
    numbers.pop_back();
  }
  RenumberNights(numbers, 2);
  RenameNight(qs::kBuildingNight, "1");
  qp::SyncDirectoryOf(qs::NightDirectory(1));
  ctx.night_kept = true;
}

void EndKeptNight() {
  const std::vector<int> numbers = qs::KeptNightNumbers();
  if (numbers.empty()) return;
  const std::string dir = qs::NightDirectory(numbers.front());
  std::optional<KeptNight> night = qs::ReadManifest(dir);
  if (!night || night->has_ended()) return;
  std::vector<std::string> unchanged;
  std::vector<KeptFile> changed;
  for (KeptFile& file : night->files) {
    file.after = qs::StateOf(file.dos_path);
    if (IsSameState(file.before, file.after)) {
      if (!file.kept_name.empty()) unchanged.push_back(file.kept_name);
    } else {
      changed.push_back(std::move(file));
    }
  }
  night->files = std::move(changed);
  night->ended = NowText();
  qs::WriteManifest(dir, *night);
  // What the night left alone needs no keeping. A file that cannot be removed
  // here is named by no list and goes with its night's directory.
  for (const std::string& name : unchanged) {
    const std::string kept_dos = qs::FileIn(dir, name);
    try {
      qp::host::Unlink(HostOf(kept_dos, qp::Lookup::kExisting, "erase"));
    } catch (const qp::DosError&) {
    }
  }
}

}  // namespace qm
