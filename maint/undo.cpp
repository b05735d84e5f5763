// Crash rule of the undo (--undo): a kill at any system call leaves a state
// that the next --undo completes.
//
// 1. Before the first change the undo decides, changing nothing, by the one
//    judgement of a kept night that the check reports too
//    (qs::JudgeKeptNight): no night, a list that is not whole, a name
//    outside the board's directories, a kept file that is gone or not what
//    the list says it kept stop it there; a night without an end or a board
//    that has worked since stop it unless --force.
// 2. It then writes UNDO.GO in the night's directory, whole, through a
//    replacement: the files of the night before whose end it will bring up
//    to date (step 4). From here on the night is being undone: the next
//    --undo goes on without asking again (the files it has put back no
//    longer match the night's end), with the same UNDO.GO, and no night runs
//    on the board until it is done.
// 3. Every file is put back by a step that may be repeated: a kept file is
//    linked (or copied) to DUSKWORK.$UN beside its place and renamed over
//    it, so the place holds the night's version or the old one, never
//    neither; an appended log is cut back to its old length; a created file
//    is removed. A file already back is left, or cut back again. The
//    directories are flushed.
// 4. The line in the sysop log comes after the appended log is cut back, so
//    a repeat writes it once; then the older night's end is brought up to
//    what this undo left for the files UNDO.GO names (its list replaced
//    whole), so it can be undone in turn. A repeat writes the same end again.
// 5. The night's directory is renamed NIGHTS\OLD, NIGHTS flushed, and OLD
//    removed; the older nights move down one number. A kill after the
//    rename leaves an OLD that the next run removes, and the night is gone.

#include "maint/undo.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "maint/keep.h"
#include "maint/liveguard.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/asciitext.h"
#include "platform/dospath.h"
#include "store/keptnights.h"

namespace qm {
namespace {

using qs::KeptAs;
using qs::KeptFile;
using qs::KeptNight;
using qs::NightChange;

constexpr char kPutBackName[] = "DUSKWORK.$UN";

std::string DirectoryOf(const std::string& dos_path) { return dos_path.substr(0, dos_path.rfind('\\')); }

std::string ParentHost(const std::string& host_path) { return host_path.substr(0, host_path.rfind('/')); }

[[noreturn]] void FailOn(const std::string& operation, const std::string& dos_name) {
  qp::ThrowDos(qp::DosCodeFromErrno(errno), operation, qp::FullDosPath(dos_name));
}

// What stands at a host path of a DOS name, not followed: not there, or
// its lstat.
bool HostStat(const std::string& host, struct stat& status, const std::string& dos_name) {
  const qp::Entry entry = qp::LookAtHostEntry(host, "open", qp::FullDosPath(dos_name));
  status = entry.status;
  return entry.there();
}

void CutBack(const std::string& host, const KeptFile& file) {
  qp::CutBackHostFile(host, file.before.size, file.before.mtime_ns, qp::FullDosPath(file.dos_path));
}

// A kept file is a plain file of the night's directory; anything else under
// its name (a symbolic link above all) would put something else in the
// board's place.
bool IsPlainFile(const struct stat& status) { return S_ISREG(status.st_mode); }

// Puts a kept file back in its place under its old host name.
void PutBack(const KeptFile& file, const std::string& night_dir) {
  const std::string kept_dos = qs::FileIn(night_dir, file.kept_name);
  const std::string kept_host = qp::HostPath(kept_dos, qp::Lookup::kExisting, "open");
  const std::string place = qp::HostPath(file.dos_path, qp::Lookup::kMayCreate, "rename");
  const std::string wanted = ParentHost(place) + "/" + file.host_name;
  struct stat kept {}, now {};
  if (!HostStat(kept_host, kept, kept_dos)) FailOn("open", kept_dos);
  if (!IsPlainFile(kept)) qp::ThrowDos(qp::kAccessDenied, "open", qp::FullDosPath(kept_dos));
  const bool there = HostStat(place, now, file.dos_path);
  if (there && now.st_ino == kept.st_ino && now.st_dev == kept.st_dev) {
    // Back already, perhaps under the night's spelling still. (A rename of
    // another name of the same file over it would do nothing at all.)
    if (file.change == NightChange::kAppended) CutBack(place, file);
    if (place != wanted) qp::RenameHostEntry(place, wanted, "rename", qp::FullDosPath(file.dos_path));
    return;
  }
  const std::string put_back_dos = qs::FileIn(DirectoryOf(file.dos_path), kPutBackName);
  // Left by an undo that was stopped before its rename.
  if (qp::EntryPresent(put_back_dos)) qp::EraseOwnEntry(put_back_dos);
  const std::string put_back = qp::HostPath(put_back_dos, qp::Lookup::kMayCreate, "create");
  if (!LinkOrSayNot(kept_host, put_back, file.dos_path)) CopyKeepingAttributes(kept_dos, put_back_dos);
  if (file.change == NightChange::kAppended) CutBack(put_back, file);
  const std::string target = there ? place : wanted;
  // crash rule 3: the place holds the night's version or the old one, never neither.
  qp::RenameHostEntry(put_back, target, "rename", qp::FullDosPath(file.dos_path));
  // The night's rename may have respelled the name ("s1op1.log"): the
  // board gets back the name it had.
  if (target != wanted) qp::RenameHostEntry(target, wanted, "rename", qp::FullDosPath(file.dos_path));
}

// True when there was something to remove.
bool RemoveCreated(const KeptFile& file) {
  const std::string place = qp::HostPath(file.dos_path, qp::Lookup::kMayCreate, "erase");
  struct stat now {};
  if (!HostStat(place, now, file.dos_path)) return false;
  if (S_ISDIR(now.st_mode)) qp::ThrowDos(qp::kAccessDenied, "erase", file.dos_path);
  qp::UnlinkHostEntry(place, "erase", qp::FullDosPath(file.dos_path));
  return true;
}

struct PutBackCounts {
  int restored = 0;
  int removed = 0;
};

PutBackCounts PutEveryFileBack(const KeptNight& night, const std::string& night_dir) {
  PutBackCounts counts;
  std::set<std::string> directories;
  for (const KeptFile& file : night.files) {
    try {
      if (file.kept_as == KeptAs::kNothing) {
        if (RemoveCreated(file)) ++counts.removed;
      } else {
        PutBack(file, night_dir);
        ++counts.restored;
      }
    } catch (const qp::DosError& error) {
      // A directory of the board that is gone holds nothing to put back into.
      if (error.code() != qp::kPathNotFound || file.kept_as != KeptAs::kNothing) throw;
    }
    directories.insert(file.dos_path);
  }
  std::set<std::string> flushed;
  for (const std::string& dos_path : directories) {
    // crash rule 3: the directories flushed.
    if (flushed.insert(DirectoryOf(dos_path)).second && qs::StateOf(DirectoryOf(dos_path)).exists) {
      qp::SyncDirectoryOf(dos_path);
    }
  }
  return counts;
}

std::string UndoLine(const KeptNight& night) {
  return "Maintenance of " + night.began + " undone via DUSKWORK.EXE\r\n";
}

void AppendUndoLine(const KeptNight& night) {
  if (night.current_log.empty()) return;
  if (!qs::StateOf(night.current_log).exists) qp::DosFile::Create(night.current_log).Close();
  qp::DosFile log = qp::DosFile::OpenAppend(night.current_log);
  log.Write(UndoLine(night));
  log.Close();
}

// The files of the night before whose end this undo brings up to what it
// puts back: for them that night ended as this one began (or, for the log
// that takes the undo's line, as it stands now), so the board did not work
// on them in between.
std::vector<std::string> FilesToCarry(const KeptNight& night, const std::vector<int>& numbers) {
  std::vector<std::string> carried;
  if (numbers.size() < 2) return carried;
  std::optional<KeptNight> older = qs::ReadManifest(qs::NightDirectory(numbers[1]));
  if (!older || !older->has_ended()) return carried;
  for (const KeptFile& file : older->files) {
    const KeptFile* newer = night.FileNamed(file.dos_path);
    bool same = false;
    if (newer != nullptr) {
      same = file.after.SameFile(newer->before);
    } else if (qp::AsciiUpper(file.dos_path) == qp::AsciiUpper(night.current_log)) {
      same = qs::StillAsRecorded(file.after, file.dos_path);
    }
    if (same) carried.push_back(file.dos_path);
  }
  return carried;
}

// The older night's end, for the files named, becomes what they are now.
// Our own links and renames have set their change times, so the state
// records none, and a checksum of the bytes in its place.
void CarryEndsToOlderNight(const std::vector<std::string>& carried, const std::vector<int>& numbers) {
  if (carried.empty() || numbers.size() < 2) return;
  const std::string older_dir = qs::NightDirectory(numbers[1]);
  std::optional<KeptNight> older = qs::ReadManifest(older_dir);
  if (!older || !older->has_ended()) return;
  bool any = false;
  for (const std::string& name : carried) {
    KeptFile* file = older->FileNamed(name);
    if (file == nullptr) continue;
    file->after = qs::EndStateOf(file->dos_path, true);
    file->after.ctime_ns = qs::FileState::kUnknown;
    any = true;
  }
  if (any) qs::WriteManifest(older_dir, *older);
}

// With no night left NIGHTS goes, unless it holds something of the sysop's
// or is a mount point (a file system of its own for the kept nights).
void RemoveNightsIfEmpty() {
  if (!qp::EntryPresent(qs::kNightsDirectory)) return;
  qp::RemoveDirectoryIfEmpty(qs::kNightsDirectory);
}

void RetireNight(const std::vector<int>& numbers) {
  RenameNight(std::to_string(numbers.front()), qs::kRetiredNight);
  qp::SyncDirectoryOf(qs::NightDirectory(qs::kRetiredNight));
  RemoveNightDirectory(qs::NightDirectory(qs::kRetiredNight));
  RenumberNights(std::vector<int>(numbers.begin() + 1, numbers.end()), 1);
  if (numbers.size() == 1) RemoveNightsIfEmpty();
}

void ShowRefusal(Screen& screen, const std::vector<std::string>& lines) {
  screen.TextColour(12);
  for (const std::string& line : lines) screen.Failure(line);
  screen.Failure("Nothing was restored.");
}

}  // namespace

bool UndoUnfinished() {
  const std::vector<int> numbers = qs::KeptNightNumbers();
  return !numbers.empty() && qp::EntryPresent(qs::FileIn(qs::NightDirectory(numbers.front()), qs::kUndoMarker));
}

int UndoNewestNight(bool force, Screen& screen) {
  screen.TextColour(14);
  if (qp::EntryPresent(qs::kNightsDirectory)) RemoveLeftoverNights();
  const std::vector<int> numbers = qs::KeptNightNumbers();
  if (numbers.empty()) {
    RemoveNightsIfEmpty();
    ShowRefusal(screen, {"No kept night to undo (duskwork --keep N keeps them)."});
    return kExitUndoRefused;
  }
  const std::string night_dir = qs::NightDirectory(numbers.front());
  // crash rule 1: decided before the first change, changing nothing.
  const qs::NightJudgement judgement = qs::JudgeKeptNight(night_dir, qs::NightDirectories());
  if (judgement.damaged()) {
    ShowRefusal(screen, {"The list of the kept night in " + qp::FullDosPath(night_dir) + " is damaged."});
    return kExitUndoRefused;
  }
  const KeptNight& night = *judgement.night;
  screen.Line("Undoing the night of " + night.began + " (node " + std::string(1, night.node) + ")");
  if (!judgement.outside.empty()) {
    std::vector<std::string> lines{"The list of the kept night in " + qp::FullDosPath(night_dir) +
                                   " names files outside the board's directories:"};
    for (const std::string& name : judgement.outside) lines.push_back("  " + name);
    ShowRefusal(screen, lines);
    return kExitUndoRefused;
  }
  if (const std::vector<std::string> held = NightFilesHeldOpen(night); !held.empty()) {
    ShowRefusal(screen, held);
    return kExitUndoRefused;
  }
  if (!judgement.lost.empty()) {
    std::vector<std::string> lines{"The kept night in " + qp::FullDosPath(night_dir) + " has lost what it kept of:"};
    for (const std::string& name : judgement.lost) lines.push_back("  " + name);
    ShowRefusal(screen, lines);
    return kExitUndoRefused;
  }
  if (judgement.undo == qs::NightJudgement::Undo::kForce && !force) {
    if (!judgement.ended()) {
      ShowRefusal(screen, {"That night did not end: it was stopped part-way.",
                           "duskwork --undo --force restores the board as it was before it."});
    } else {
      std::vector<std::string> lines{"The board has changed these files since that night ended:"};
      for (const std::string& name : judgement.changed) lines.push_back("  " + name);
      lines.push_back("duskwork --undo --force restores them anyway; their changes since are then lost.");
      ShowRefusal(screen, lines);
    }
    return kExitUndoRefused;
  }
  std::vector<std::string> carried;
  if (judgement.undo_under_way) {
    carried = qs::ReadUndoMarker(night_dir);
  } else {
    carried = FilesToCarry(night, numbers);
    // crash rule 2: from here on the night is being undone.
    qs::WriteUndoMarker(night_dir, carried);
  }
  // crash rule 3: each file put back by a step that may be repeated.
  const PutBackCounts counts = PutEveryFileBack(night, night_dir);
  // crash rule 4: after the appended log is cut back; then the older night's end.
  AppendUndoLine(night);
  CarryEndsToOlderNight(carried, numbers);
  // crash rule 5: renamed OLD, flushed, removed; the older nights move down.
  RetireNight(numbers);
  screen.Line("Restored " + std::to_string(counts.restored) + " files, removed " + std::to_string(counts.removed) +
              " that the night made.");
  return 0;
}

}  // namespace qm
