#include "install/directorytree.h"

#include <sys/stat.h>

#include <algorithm>

#include "install/installrecord.h"
#include "install/prompts.h"
#include "platform/dirsearch.h"
#include "platform/dosentry.h"
#include "platform/stopsignals.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"

namespace qi {

std::string WithoutTrailingBackslashes(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

namespace {

std::string WithBackslashes(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}


// Whether the entry is there; a lookup that fails says nothing either way.
bool EntryStands(const std::string& dos_path) {
  try {
    return qp::EntryPresent(dos_path);
  } catch (const qp::DosError&) {
    return false;
  }
}

// An empty directory; a listing that fails says it may hold something.
bool HoldsNothing(const std::string& dos_path) {
  try {
    return qp::FindEntries(dos_path + "\\*.*", qp::kAttrAll).empty();
  } catch (const qp::DosError&) {
    return false;
  }
}

// The directory as the run made it, for the record and its take-back: its
// device and inode, when the host tells them.
InstallTrail::MadeDirectory Identified(const std::string& dos_path) {
  InstallTrail::MadeDirectory made{dos_path, true, false, 0, 0};
  try {
    const qp::Entry entry = qp::LookAtEntry(dos_path, "mkdir");
    if (entry.there()) {
      made.identified = true;
      made.device = entry.status.st_dev;
      made.inode = entry.status.st_ino;
    }
  } catch (const qp::DosError&) {
  }
  return made;
}

}  // namespace

bool MakeDirectory(qp::Console& console, std::string_view path) {
  const std::string expanded = qp::FullDosPath(WithoutTrailingBackslashes(path));
  try {
    qp::MakeDirectory(expanded);
    return true;
  } catch (const qp::DosError&) {
    // An existing directory fails too: a second install must not write over
    // a board that is in use.
    console.LineEnd();
    ShowBulletLine(console, "Error creating directory \"" + expanded + "\"\a\a");
    // A failed run takes back what it made, a killed one cannot: its
    // directories stop the next run here, so say what that means.
    // Advice to remove it only where that loses nothing: a directory that
    // holds anything may hold what a cut-short install moved there.
    if (EntryStands(expanded)) {
      ShowBulletLine(console, HoldsNothing(expanded)
                                  ? "It exists already: if an install was cut short, remove it; or answer another."
                                  : "It exists already and is not empty: answer another directory.");
    }
    return false;
  }
}

bool BuildDirectoryTree(InstallContext& context) {
  // Each directory is a step: the record names it before it is made, and
  // a stop signal is seen before the next one.
  auto make = [&context](std::string_view path) {
    qp::ThrowIfStopNoted();
    const std::string full = qp::FullDosPath(WithoutTrailingBackslashes(path));
    RecordMaking(context, full);
    if (!MakeDirectory(context.console, path)) {
      RecordNotMade(context, full);
      return false;
    }
    context.trail.made_directories.push_back(Identified(full));
    RecordMade(context, context.trail.made_directories.back());
    return true;
  };
  for (auto& path : context.paths) {
    // DOS takes either separator; the board and duskwork join names to the
    // stored path with a backslash, so the path is stored with backslashes.
    path = WithoutTrailingBackslashes(WithBackslashes(path.str()));
    if (!make(path.str())) return false;
    path = path.str() + "\\";
  }
  const std::string temp = context.paths[kTemp].str();
  for (const std::string& directory : {std::string("DLS\\"), std::string("DLS\\SYSOP"), std::string("DLS\\MISC"),
                                       temp + "1\\", temp + "2\\", temp + "3\\"}) {
    if (!make(directory)) return false;
  }
  ShowBulletLine(context.console, "Creating NODE TEMP file paths");
  for (const std::string& directory : {temp + "1\\1", temp + "2\\1", temp + "3\\1"}) {
    if (!make(directory)) return false;
  }
  return true;
}

}  // namespace qi
