// Crash rule of the keep step (--keep N): a kill at any system call leaves
// the night undoable, or not started.
//
// 1. The night is built in NIGHTS\NEW, which no reader takes for a night:
//    a hard link to every file that the night replaces by a rename or
//    erases (its old inode, untouched by the night), a copy of every
//    file it rewrites in place (USER.LST, a .MIX that the trimming marks),
//    a link and the old length of the sysop log it appends to, and the names
//    of the files it may create. The copies are flushed, all made before
//    any is flushed. Then the room of the night's end (NIGHT.END, as large
//    as the list with every end state can be) is written and flushed, and
//    the list NIGHT.LST is written through NIGHT.$$$, flushed and renamed,
//    and the directory flushed, which puts the links on the disk too. A
//    kill up to here leaves a NEW that the next run removes: nothing has
//    changed on the board, the night not started.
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
//    not kept yet (its end's room made afresh, the list replaced whole
//    again) and nothing twice, so the first run's state before the night
//    stays the one that is restored.
// 4. When the night is over, the end state of each file (inode, size,
//    stamp, change time, and where stamps are whole seconds a checksum) is
//    written into NIGHT.END, flushed and renamed over the list, which is
//    what lets --undo see that the board has worked since; the room was
//    taken in 1, so a full disk cannot fail a night that has done its work.
//    A kill before the rename leaves the night without an end, as in 3.
//    Then the files the night left unchanged are dropped (their kept links
//    removed) and the night before gets their state now; a kill before that
//    leaves the night before with those files looking changed (--force).
//    Dropping a link sets the change time of its inode, so a name the night
//    made for such an inode has its end written with none, and a checksum.
//
// The board's own files are never opened for writing here, and nothing of
// the board is written inside NIGHTS: a link shares an inode that the night
// no longer writes, a copy is a new file.

#include "maint/keep.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "common/datetext.h"
#include "common/recordfile.h"
#include "maint/runcontext.h"
#include "maint/sysoplog.h"
#include "platform/asciitext.h"
#include "platform/dirsearch.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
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
  const std::vector<PlannedFile>& files() const { return files_; }

 private:
  std::vector<PlannedFile> files_;
  std::map<std::string, size_t> index_;
};

// Whether the pack's trimming will mark entries of this .MIX in place: the
// pack forecast's answer, from the pair the night finds (its marker acted
// on) and with a base the pack passes over left out.
bool TrimmingMarks(const std::string& mix_name, int32_t max_messages) {
  if (max_messages <= 0) return false;
  // mix_name is the MSGS path, the stem and ".MIX".
  const size_t cut = mix_name.find_last_of("\\/") + 1;
  const std::string stem = mix_name.substr(cut, mix_name.size() - cut - std::string_view(".MIX").size());
  return qs::TrimmingMarksInPlace(mix_name.substr(0, cut), {stem, max_messages});
}

// How a file the plans name is kept: a file replaced, erased or made by the
// night keeps its old inode, one rewritten in place a copy. A base's index
// that the trimming will mark is rewritten in place before it is replaced.
NightChange KeptChangeOf(const qs::PlannedFile& file) {
  switch (file.change) {
    case qs::FileChange::kRewritten:
      return NightChange::kInPlace;
    case qs::FileChange::kAppended:
      return NightChange::kAppended;
    case qs::FileChange::kTrimmedReplaced:
      return TrimmingMarks(file.dos_path, file.limit) ? NightChange::kInPlace : NightChange::kReplaced;
    case qs::FileChange::kReplaced:
    case qs::FileChange::kCreated:
    case qs::FileChange::kErased:
      break;
  }
  return NightChange::kReplaced;
}

// Every file of every plan of the night (RunContext::plans), in their order.
std::vector<PlannedFile> FilesTheNightChanges(const RunContext& ctx) {
  Plan plan;
  for (const qs::StepPlan& step : ctx.plans) {
    for (const qs::PlannedFile& file : step.files) plan.Add(file.dos_path, KeptChangeOf(file));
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
      kept.kept_device = kept.before.device;
      kept.kept_inode = kept.before.inode;
      return kept;
    }
    kept.copied_for_want_of_link = true;
  }
  // The copy holds the bytes of the state the list gives: one that the board
  // wrote while it was made is made again. Flushed with the others before
  // the list names them (FlushCopies).
  for (int attempt = 0;; ++attempt) {
    kept.kept_checksum = CopyKeepingAttributes(planned.dos_path, kept_dos, CopyFlush::kLater);
    const qs::FileState copy = qs::StateOf(kept_dos);
    const qs::FileState now = qs::StateOf(planned.dos_path);
    kept.kept_device = copy.device;
    kept.kept_inode = copy.inode;
    if (now.SameFile(kept.before) && copy.size == kept.before.size) break;
    if (attempt == 2) qp::ThrowDos(qp::kAccessDenied, "keep", qp::FullDosPath(planned.dos_path));
    kept.before = now;
  }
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
  qs::ReserveEndRoom(night_dir, night);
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

// Whether the night left a file as it found it, so that it needs no keeping.
bool LeftAsItWas(const KeptFile& file, const qs::FileState& now) {
  if (!file.before.exists || !now.exists) return file.before.exists == now.exists;
  if (now.device != file.before.device || now.inode != file.before.inode || now.size != file.before.size ||
      now.mtime_ns != file.before.mtime_ns) {
    return false;
  }
  // The night changes a linked file by a rename or an erase, so its inode
  // tells (the link itself has set its change time).
  if (file.kept_as != KeptAs::kCopy) return true;
  // A copy's file is written in place, and a write in the second of the
  // keep leaves whole-second stamps as they were: then its bytes tell.
  if (now.ctime_ns == file.before.ctime_ns && !now.WholeSecondStamps()) return true;
  return file.kept_checksum && qs::ChecksumOfFile(file.dos_path) == *file.kept_checksum;
}

// The files that the night dropped as unchanged were linked and unlinked
// again, which set their change times: the night before, whose end this
// night began from, gets their state now (with no change time, and a
// checksum of the bytes in its place).
void CarryDroppedToOlderNight(const std::vector<KeptFile>& dropped, const std::vector<int>& numbers) {
  if (dropped.empty() || numbers.size() < 2) return;
  const std::string older_dir = qs::NightDirectory(numbers[1]);
  std::optional<KeptNight> older = qs::ReadManifest(older_dir);
  if (!older || !older->has_ended()) return;
  bool any = false;
  for (const KeptFile& file : dropped) {
    KeptFile* then = older->FileNamed(file.dos_path);
    if (file.kept_as != KeptAs::kLink || then == nullptr || !then->after.SameFile(file.before)) continue;
    then->after = qs::EndStateOf(file.dos_path, true);
    then->after.ctime_ns = qs::FileState::kUnknown;
    any = true;
  }
  if (any) qs::WriteManifest(older_dir, *older);
}

// A night of more files than a list holds is not kept (nothing changed yet).
void RequireListable(const std::vector<PlannedFile>& plan) {
  if (plan.size() > qs::kMostNightFiles) {
    qp::ThrowDos(qp::kAccessDenied, "keep", qp::FullDosPath(qs::NightDirectory(qs::kBuildingNight)));
  }
}

}  // namespace

bool LinkOrSayNot(const std::string& from_host, const std::string& to_host, const std::string& dos_name) {
  return qp::LinkHostEntry(from_host, to_host, "keep", qp::FullDosPath(dos_name));
}

uint64_t CopyKeepingAttributes(std::string_view from_dos_path, std::string_view to_dos_path, CopyFlush flush) {
  qp::DosFile from = qp::DosFile::Open(from_dos_path, qp::OpenMode::kRead);
  qp::DosFile to = qp::DosFile::CreateFresh(to_dos_path);
  qp::AdoptModeAndOwner(to, from_dos_path);
  std::string buffer(kCopyBuffer, '\0');
  qs::Checksum checksum;
  for (;;) {
    const size_t n = from.ReadSome(buffer.data(), buffer.size());
    if (n == 0) break;
    to.Write(buffer.data(), n);
    checksum.Add(buffer.data(), n);
  }
  to.SetStamp(from.Stamp());
  from.Close();
  if (flush == CopyFlush::kNow) {
    to.Sync();
  } else {
    to.StartWriteback(0, to.Position());
  }
  to.Close();
  return checksum.Value();
}

void RenameNight(std::string_view from_name, std::string_view to_name) {
  const std::string from_dos = qs::NightDirectory(from_name);
  const std::string from = HostOf(from_dos, qp::Lookup::kExisting, "rename");
  const std::string to = HostOf(qs::NightDirectory(to_name), qp::Lookup::kMayCreate, "rename");
  qp::RenameHostEntry(from, to, "rename", qp::FullDosPath(from_dos));
}

void RemoveNightDirectory(std::string_view dos_directory) { qp::RemoveOwnDirectory(dos_directory); }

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
  // crash rule 1: a NEW (or an OLD) that a killed run left goes first.
  RemoveLeftoverNights();
  const std::vector<PlannedFile> plan = FilesTheNightChanges(ctx);
  RequireListable(plan);
  std::vector<int> numbers = qs::KeptNightNumbers();
  if (!numbers.empty()) {
    const std::string newest = qs::NightDirectory(numbers.front());
    std::optional<KeptNight> night = qs::ReadManifest(newest);
    if (night && ContinuesNight(*night, ctx)) {
      // crash rule 3: the same night again keeps what is not kept yet, nothing twice.
      KeepMissingFiles(plan, newest, *night);
      ctx.night_kept = true;
      return;
    }
  }
  const std::string building = qs::NightDirectory(qs::kBuildingNight);
  // crash rule 1: the night is built in NIGHTS\NEW, which no reader takes for a night.
  qp::MakeDirectory(building);
  KeptNight night = NewNight(ctx);
  for (const PlannedFile& planned : plan) night.files.push_back(KeepFile(planned, building, night.files.size()));
  // crash rule 1: the copies flushed, all made before any is flushed; then the end's room and the list.
  FlushCopies(night.files, building, 0);
  qs::ReserveEndRoom(building, night);
  qs::WriteManifest(building, night);

  // Room for the new night: the oldest beyond N - 1 go, the rest move up.
  // crash rule 2: only now do the kept nights move, and only after this the board.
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
  std::vector<KeptFile> unchanged, changed;
  for (KeptFile& file : night->files) {
    if (LeftAsItWas(file, qs::StateOf(file.dos_path))) {
      unchanged.push_back(std::move(file));
    } else {
      file.after = qs::EndStateOf(file.dos_path);
      changed.push_back(std::move(file));
    }
  }
  // A name the night made for an inode that it left alone (the old pair's
  // second names of a pack stopped before its renames) loses a link of that
  // inode when the unchanged file's kept link is dropped below, which sets
  // its change time after the end is written: its end records none, and a
  // checksum of the bytes in its place.
  std::set<std::pair<uint64_t, uint64_t>> dropped_links;
  for (const KeptFile& file : unchanged) {
    if (file.kept_as == KeptAs::kLink && !file.kept_name.empty()) {
      dropped_links.emplace(file.kept_device, file.kept_inode);
    }
  }
  for (KeptFile& file : changed) {
    if (!file.after.exists || !dropped_links.contains({file.after.device, file.after.inode})) continue;
    file.after = qs::EndStateOf(file.dos_path, true);
    file.after.ctime_ns = qs::FileState::kUnknown;
  }
  night->files = std::move(changed);
  night->ended = NowText();
  // crash rule 4: the end written over the list; the room for it was taken in 1.
  qs::WriteEndedManifest(dir, *night);
  // What the night left alone needs no keeping. A file that cannot be removed
  // here is named by no list and goes with its night's directory.
  for (const KeptFile& file : unchanged) {
    if (file.kept_name.empty()) continue;
    const std::string kept_dos = qs::FileIn(dir, file.kept_name);
    try {
      qp::UnlinkHostEntry(HostOf(kept_dos, qp::Lookup::kExisting, "erase"), "erase", qp::FullDosPath(kept_dos));
    } catch (const qp::DosError&) {
    }
  }
  // crash rule 4: the night before gets the dropped files' state now.
  CarryDroppedToOlderNight(unchanged, numbers);
}

void EndKeptNightOfGoodRun(RunContext& ctx) {
  try {
    EndKeptNight();
  } catch (const qp::DosError& error) {
    // The night's work is done and stays done: what failed is only what
    // lets a plain --undo see that the board has not worked since. Shown
    // as a failure line, so that a quiet run says it too.
    ctx.screen.TextColour(12);
    ctx.screen.Failure("The end of the kept night could not be written (" + std::string(error.what()) + "):");
    ctx.screen.Failure("the night is done, and only duskwork --undo --force takes it back.");
  }
}

}  // namespace qm
