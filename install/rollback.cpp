#include "install/rollback.h"

#include <algorithm>
#include <set>
#include <utility>

#include "install/filemover.h"
#include "install/generation.h"
#include "install/prompts.h"
#include "platform/dirsearch.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/hostaccess.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/stopsignals.h"

namespace qi {
namespace {

std::string Within(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

std::string Why(const qp::DosError& error) { return qp::DosErrorReason(error.code()); }

std::string Counted(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The start directory as it stands now, sorted by name.
struct StartDirectoryNow {
  std::vector<std::string> entries;  // files and directories
  std::vector<std::string> files;
};

StartDirectoryNow ListStartDirectory() {
  StartDirectoryNow now;
  for (const qp::DirEntry& entry : qp::FindEntries("*.*", qp::kAttrAll)) {
    now.entries.push_back(entry.name);
    if ((entry.attributes & qp::kAttrDirectory) == 0) now.files.push_back(entry.name);
  }
  std::sort(now.entries.begin(), now.entries.end());
  std::sort(now.files.begin(), now.files.end());
  return now;
}

// A file the run writes into the start directory: one of the data set, or
// the temporary name of a file written or moved back there ("STATUS.$$$").
bool WrittenByTheRun(const std::string& name) {
  const size_t dot = name.rfind('.');
  return WrittenByGeneration(name) || (dot != std::string::npos && name.substr(dot) == ".$$$");
}

// Whether an existing entry belongs to another user than `owner`; nothing
// there is no one's.
bool OwnedByAnother(const std::string& dos_path, uid_t owner) {
  try {
    return qp::OwnerOf(dos_path).uid != owner;
  } catch (const qp::DosError& error) {
    if (error.code() == qp::kFileNotFound || error.code() == qp::kPathNotFound) return false;
    throw;
  }
}

// Whether the directory stands as the one the run made. One that is not
// there, or is another than the run made, is not the run's to take back;
// one the record names as about to be made is, while it is empty.
bool StandsAsMade(const InstallTrail::MadeDirectory& made) {
  try {
    if (!qp::EntryPresent(made.path)) return false;
  } catch (const qp::DosError& error) {
    // A directory above it went with an earlier take-back cut short: so
    // did this one.
    if (error.code() == qp::kPathNotFound || error.code() == qp::kFileNotFound) return false;
    throw;
  }
  const std::string host_path = qp::HostPath(made.path, qp::Lookup::kExisting, "look at");
  const qp::Entry entry = qp::LookAtHostEntry(host_path, "look at", qp::FullDosPath(made.path));
  if (!entry.directory()) return false;
  if (made.identified && (entry.status.st_dev != made.device || entry.status.st_ino != made.inode)) return false;
  if (!made.certain) return qp::FindEntries(Within(made.path, "*.*"), qp::kAttrAll).empty();
  return true;
}

// A file moved back gets the mode, owner and group it had, so that a file
// the sysop kept private is not left readable to all. A failure here loses
// no bytes: the file is back, with the mode of a new file.
void RestoreHostStatus(const InstallTrail& trail, const std::string& name, const std::string& host_name) {
  const auto before = trail.files_before.find(name);
  if (before == trail.files_before.end()) return;
  // Never set-user or set-group: no shipped file is a program run as
  // another user, and a record is only as safe as its directory.
  qp::RestoreModeAndOwner(host_name, before->second.mode & 01777, before->second.owner, before->second.group);
}

// A file that stood in the start directory before the run and stands there no
// more was moved by it, into one of the directories it made: it goes back.
void PlanReturns(const InstallTrail& trail, const StartDirectoryNow& now, TakeBackPlan& plan) {
  for (const auto& [name, host_name] : trail.entries_before) {
    if (std::binary_search(now.entries.begin(), now.entries.end(), name)) continue;
    for (const std::string& directory : plan.directories) {
      const std::string moved = Within(directory, name);
      try {
        if (!qp::FilePresent(moved)) continue;
      } catch (const qp::DosError&) {
        continue;
      }
      plan.returns.push_back({name, host_name, moved, directory});
      break;
    }
  }
}

void EraseCounted(const std::string& file, Rollback& rollback) {
  try {
    qp::EraseFile(file);
    ++rollback.files_removed;
  } catch (const qp::DosError& error) {
    rollback.left.push_back(file + " (" + Why(error) + ")");
  }
}

// The directory that still holds a file that could not go back is kept.
void ReturnMovedFiles(const InstallTrail& trail, const TakeBackPlan& plan, Rollback& rollback,
                      std::set<std::string>& kept_directories) {
  for (const TakeBackPlan::Return& file : plan.returns) {
    bool returned = false;
    try {
      // crash rule (rollback.h): a file goes back by a flushed copy before its erase.
      returned = CopyAndErase(file.moved, file.host_name).ok;
    } catch (const qp::DosError&) {
      // The copy is back in the start directory, the one in the made
      // directory could not be erased: both stand, nothing is lost.
      returned = true;
    }
    if (returned) {
      RestoreHostStatus(trail, file.name, file.host_name);
      ++rollback.files_returned;
    } else {
      rollback.left.push_back(file.moved + " (it could not go back to the start directory)");
      kept_directories.insert(file.directory);
    }
  }
}

// Last made, first removed: a directory made inside another one goes before it.
void RemoveMadeDirectories(const TakeBackPlan& plan, const std::set<std::string>& kept_directories,
                           Rollback& rollback) {
  for (const std::string& directory : plan.directories) {
    if (kept_directories.count(directory) != 0) continue;
    try {
      for (const qp::DirEntry& entry : qp::FindEntries(Within(directory, "*.*"), qp::kAttrAll)) {
        if ((entry.attributes & qp::kAttrDirectory) == 0) EraseCounted(Within(directory, entry.name), rollback);
      }
      qp::RemoveDirectory(directory);
      ++rollback.directories_removed;
    } catch (const qp::DosError& error) {
      rollback.left.push_back(directory + " (" + Why(error) + ")");
    }
  }
}

// Names joined into lines of the width, the first behind `lead`, the later
// ones indented below it.
void AddJoined(std::vector<std::string>& lines, const std::string& lead, const std::vector<std::string>& names,
               size_t width) {
  std::string line = lead;
  const std::string indent(4, ' ');
  bool first = true;
  for (const std::string& name : names) {
    const std::string piece = (first ? "" : ", ") + name;
    if (!first && line.size() + piece.size() + 1 > width) {
      lines.push_back(line + ",");
      line = indent + name;
    } else {
      line += piece;
    }
    first = false;
  }
  lines.push_back(line);
}

}  // namespace

void NoteStartDirectory(InstallTrail& trail) {
  trail.entries_before.clear();
  trail.files_before.clear();
  for (const qp::DirEntry& entry : qp::FindEntries("*.*", qp::kAttrAll)) {
    trail.entries_before[entry.name] = entry.host_name;
    if ((entry.attributes & qp::kAttrDirectory) != 0) continue;
    const qp::Entry file = qp::LookAtHostEntry(entry.host_name, "open", qp::FullDosPath(entry.name));
    if (file.there()) trail.files_before[entry.name] = {file.status.st_mode, file.status.st_uid, file.status.st_gid};
  }
  trail.listed = true;
}

TakeBackPlan PlanTakeBack(const InstallTrail& trail) {
  TakeBackPlan plan;
  // Not listed: the run stopped before its first change.
  if (!trail.listed) return plan;
  StartDirectoryNow now;
  try {
    now = ListStartDirectory();
  } catch (const qp::DosError& error) {
    plan.left.push_back("the start directory (" + Why(error) + ")");
    return plan;
  }
  for (auto made = trail.made_directories.rbegin(); made != trail.made_directories.rend(); ++made) {
    try {
      // Read back from a record, only a directory of the record's own owner
      // is the run's: a record someone else wrote names no other's.
      if (trail.record_owner && OwnedByAnother(made->path, *trail.record_owner)) {
        plan.left.push_back(made->path + " (it belongs to another user than the install's record)");
        continue;
      }
      if (StandsAsMade(*made)) plan.directories.push_back(made->path);
    } catch (const qp::DosError& error) {
      plan.left.push_back(made->path + " (" + Why(error) + ")");
    }
  }
  PlanReturns(trail, now, plan);
  for (const std::string& name : now.files) {
    if (trail.entries_before.count(name) == 0 && WrittenByTheRun(name)) plan.start_files.push_back(name);
  }
  return plan;
}

std::vector<std::string> LeftoverLines(const TakeBackPlan& plan, size_t width, size_t most_lines) {
  std::vector<std::string> lines;
  // The directories, those made inside another one counted with it.
  for (auto directory = plan.directories.rbegin(); directory != plan.directories.rend(); ++directory) {
    auto inside = [&directory](const std::string& other) {
      return other.size() > directory->size() + 1 && other.compare(0, directory->size(), *directory) == 0 &&
             other[directory->size()] == '\\';
    };
    bool nested = false;
    for (const std::string& other : plan.directories) {
      if (other != *directory && directory->size() > other.size() + 1 &&
          directory->compare(0, other.size(), other) == 0 && (*directory)[other.size()] == '\\') {
        nested = true;
      }
    }
    if (nested) continue;
    int files = 0;
    int below = 0;
    for (const std::string& other : plan.directories) {
      if (other != *directory && !inside(other)) continue;
      if (other != *directory) ++below;
      try {
        for (const qp::DirEntry& entry : qp::FindEntries(Within(other, "*.*"), qp::kAttrAll)) {
          if ((entry.attributes & qp::kAttrDirectory) == 0) ++files;
        }
      } catch (const qp::DosError&) {
      }
    }
    std::string line = *directory + "\\";
    if (files == 0 && below == 0) {
      line += " (empty)";
    } else {
      line += " (" + (files > 0 ? Counted(files, "file", "files") : std::string()) +
              (files > 0 && below > 0 ? ", " : "") + (below > 0 ? Counted(below, "directory", "directories") : "") +
              ")";
    }
    lines.push_back(line);
  }
  if (!plan.start_files.empty()) AddJoined(lines, "Written here: ", plan.start_files, width);
  if (!plan.returns.empty()) {
    constexpr const char* kLead = "Shipped files it moved, to go back here: ";
    std::vector<std::string> named;
    for (const TakeBackPlan::Return& file : plan.returns) named.push_back(file.name + " (in " + file.directory + "\\)");
    std::vector<std::string> listed;
    AddJoined(listed, kLead, named, width);
    // A board's package ships dozens of menus and screens: named one by
    // one they would push the warning off the top of the screen, so past
    // the room left they are counted in each directory instead.
    if (lines.size() + listed.size() + plan.left.size() > most_lines) {
      std::vector<std::pair<std::string, int>> counts;
      for (const TakeBackPlan::Return& file : plan.returns) {
        auto found = std::find_if(counts.begin(), counts.end(),
                                  [&file](const auto& count) { return count.first == file.directory; });
        if (found == counts.end()) {
          counts.emplace_back(file.directory, 1);
        } else {
          ++found->second;
        }
      }
      std::vector<std::string> counted;
      for (const auto& [directory, count] : counts) counted.push_back(std::to_string(count) + " in " + directory + "\\");
      listed.clear();
      AddJoined(listed, kLead, counted, width);
    }
    lines.insert(lines.end(), listed.begin(), listed.end());
  }
  for (const std::string& what : plan.left) lines.push_back(what);
  return lines;
}

Rollback TakeBack(const InstallTrail& trail) {
  Rollback rollback;
  const TakeBackPlan plan = PlanTakeBack(trail);
  rollback.left = plan.left;
  std::set<std::string> kept_directories;
  ReturnMovedFiles(trail, plan, rollback, kept_directories);
  for (const std::string& name : plan.start_files) EraseCounted(name, rollback);
  RemoveMadeDirectories(plan, kept_directories, rollback);
  return rollback;
}

void ShowRollback(qp::Console& console, const Rollback& rollback, int stop_signal) {
  // Short enough that the longest of these lines fits the 80 columns of
  // the screen, which would cut a word at its edge.
  const std::string ended =
      stop_signal == 0 ? "The installation failed" : "Stopped by " + qp::StopSignalName(stop_signal);
  console.LineEnd();
  if (!rollback.left.empty()) {
    ShowBulletLine(console, ended + ". Not all it made could be removed:");
    for (const std::string& what : rollback.left) ShowBulletLine(console, "  " + what);
    ShowBulletLine(console, stop_signal == 0 ? "Remove these by hand, fix the cause, then run quarnell-install again."
                                             : "Remove these by hand, or run quarnell-install again to take them back.");
    return;
  }
  if (rollback.directories_removed + rollback.files_removed + rollback.files_returned == 0) {
    ShowBulletLine(console, ended + " before it made anything; nothing was changed.");
  } else {
    ShowBulletLine(console, ended + ": removed the " +
                                Counted(rollback.directories_removed, "directory", "directories") + " and " +
                                Counted(rollback.files_removed, "file", "files") + " it made.");
    if (rollback.files_returned > 0) {
      ShowBulletLine(console, "Moved " + Counted(rollback.files_returned, "shipped file", "shipped files") +
                                  " back into the start directory.");
    }
  }
  ShowBulletLine(console, stop_signal == 0 ? "All is as it was; fix the cause, then run quarnell-install again."
                                           : "All is as it was; run quarnell-install again when you are ready.");
}

}  // namespace qi
