#include "install/rollback.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "install/filemover.h"
#include "install/prompts.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/hostcalls.h"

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

// A file moved back gets the mode, owner and group it had, so that a file
// the sysop kept private is not left readable to all. A failure here loses
// no bytes: the file is back, with the mode of a new file.
void RestoreHostStatus(const InstallTrail& trail, const std::string& name, const std::string& host_name) {
  const auto before = trail.files_before.find(name);
  if (before == trail.files_before.end()) return;
  const int fd = qp::host::Open(host_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  qp::host::Fchmod(fd, before->second.mode & 07777);
  struct stat now {};
  if (qp::host::Fstat(fd, &now) == 0 && (now.st_uid != before->second.owner || now.st_gid != before->second.group)) {
    // Only root may give a file away; as the file's own user it is its own.
    qp::host::Fchown(fd, before->second.owner, before->second.group);
  }
  qp::host::Close(fd);
}

// A file that stood in the start directory before the run and stands there no
// more was moved by it, into one of the directories it made: it goes back.
// The directory that still holds one that could not go back is kept.
void ReturnMovedFiles(const InstallTrail& trail, const StartDirectoryNow& now, Rollback& rollback,
                      std::set<std::string>& kept_directories) {
  for (const auto& [name, host_name] : trail.entries_before) {
    if (std::binary_search(now.entries.begin(), now.entries.end(), name)) continue;
    for (const std::string& directory : trail.made_directories) {
      const std::string moved = Within(directory, name);
      try {
        if (!qp::FilePresent(moved)) continue;
      } catch (const qp::DosError&) {
        continue;
      }
      bool returned = false;
      try {
        returned = CopyAndErase(moved, host_name).ok;
      } catch (const qp::DosError&) {
        // The copy is back in the start directory, the one in the made
        // directory could not be erased: both stand, nothing is lost.
        returned = true;
      }
      if (returned) {
        RestoreHostStatus(trail, name, host_name);
        ++rollback.files_returned;
      } else {
        rollback.left.push_back(moved + " (it could not go back to the start directory)");
        kept_directories.insert(directory);
      }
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

// The files this run wrote into the start directory: every one that was not
// listed before it.
void EraseNewStartFiles(const InstallTrail& trail, const StartDirectoryNow& now, Rollback& rollback) {
  for (const std::string& name : now.files) {
    if (trail.entries_before.count(name) == 0) {
      EraseCounted(name, rollback);
    }
  }
}

// Last made, first removed: a directory made inside another one goes before it.
void RemoveMadeDirectories(const InstallTrail& trail, const std::set<std::string>& kept_directories,
                           Rollback& rollback) {
  for (auto directory = trail.made_directories.rbegin(); directory != trail.made_directories.rend(); ++directory) {
    if (kept_directories.count(*directory) != 0) continue;
    try {
      for (const qp::DirEntry& entry : qp::FindEntries(Within(*directory, "*.*"), qp::kAttrAll)) {
        if ((entry.attributes & qp::kAttrDirectory) == 0) EraseCounted(Within(*directory, entry.name), rollback);
      }
      qp::RemoveDirectory(*directory);
      ++rollback.directories_removed;
    } catch (const qp::DosError& error) {
      rollback.left.push_back(*directory + " (" + Why(error) + ")");
    }
  }
}

}  // namespace

void NoteStartDirectory(InstallTrail& trail) {
  trail.entries_before.clear();
  trail.files_before.clear();
  for (const qp::DirEntry& entry : qp::FindEntries("*.*", qp::kAttrAll)) {
    trail.entries_before[entry.name] = entry.host_name;
    struct stat status {};
    if ((entry.attributes & qp::kAttrDirectory) == 0 && qp::host::Lstat(entry.host_name, &status) == 0) {
      trail.files_before[entry.name] = {status.st_mode, status.st_uid, status.st_gid};
    }
  }
  trail.listed = true;
}

Rollback TakeBack(const InstallTrail& trail) {
  Rollback rollback;
  // Not listed: the run stopped before its first change.
  if (!trail.listed) return rollback;
  StartDirectoryNow now;
  try {
    now = ListStartDirectory();
  } catch (const qp::DosError& error) {
    rollback.left.push_back("the start directory (" + Why(error) + ")");
    return rollback;
  }
  std::set<std::string> kept_directories;
  ReturnMovedFiles(trail, now, rollback, kept_directories);
  EraseNewStartFiles(trail, now, rollback);
  RemoveMadeDirectories(trail, kept_directories, rollback);
  return rollback;
}

void ShowRollback(qp::Console& console, const Rollback& rollback) {
  console.LineEnd();
  if (!rollback.left.empty()) {
    ShowBulletLine(console, "The installation failed. Not all it made could be removed:");
    for (const std::string& what : rollback.left) ShowBulletLine(console, "  " + what);
    ShowBulletLine(console, "Remove these by hand, fix the cause, then run quarnell-install again.");
    return;
  }
  if (rollback.directories_removed + rollback.files_removed + rollback.files_returned == 0) {
    ShowBulletLine(console, "The installation failed before it made anything; nothing was changed.");
  } else {
    ShowBulletLine(console, "The installation failed: removed the " +
                                Counted(rollback.directories_removed, "directory", "directories") + " and " +
                                Counted(rollback.files_removed, "file", "files") + " it made.");
    if (rollback.files_returned > 0) {
      ShowBulletLine(console, "Moved " + Counted(rollback.files_returned, "shipped file", "shipped files") +
                                  " back into the start directory.");
    }
  }
  ShowBulletLine(console, "All is as it was; fix the cause, then run quarnell-install again.");
}

}  // namespace qi
