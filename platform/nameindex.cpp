#include "platform/nameindex.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "platform/asciitext.h"
#include "platform/hostcalls.h"

namespace qp::detail {
namespace {

// Ordered by host path, so that a directory and everything below it lie
// together ("/a/b", "/a/b/c", ... but also "/a/b-x", which is skipped).
using Index = std::map<std::string, DirectoryNames>;

Index& TheIndex() {
  static Index index;
  return index;
}

// The parent directory and the last name of a host path as the layer joins
// them ("/srv/bbs/GFILES/X" -> "/srv/bbs/GFILES", "X"; "/X" -> "/", "X").
bool SplitHostPath(const std::string& host_path, std::string& directory, std::string& name) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos || slash + 1 == host_path.size()) return false;
  directory = slash == 0 ? "/" : host_path.substr(0, slash);
  name = host_path.substr(slash + 1);
  return true;
}

bool IsAtOrBelow(const std::string& path, const std::string& directory) {
  if (path.compare(0, directory.size(), directory) != 0) return false;
  return path.size() == directory.size() || directory == "/" || path[directory.size()] == '/';
}

// Drops the entry of `host_path` and of every directory below it: a
// directory that is renamed or removed takes its names with it.
void ForgetTree(const std::string& host_path) {
  Index& index = TheIndex();
  for (auto it = index.lower_bound(host_path); it != index.end();) {
    if (it->first.compare(0, host_path.size(), host_path) != 0) break;
    it = IsAtOrBelow(it->first, host_path) ? index.erase(it) : std::next(it);
  }
}

DirectoryNames* KnownDirectoryOf(const std::string& host_path, std::string& directory, std::string& name) {
  if (!SplitHostPath(host_path, directory, name)) return nullptr;
  auto it = TheIndex().find(directory);
  return it == TheIndex().end() ? nullptr : &it->second;
}

// The directory's identity and change time, for telling later whether its
// names may have changed. When dated_now and the time is in whole seconds
// (only then is it asked, see TimeCannotTell), also the clock of the file
// stamps, read before the directory is asked again. False when it cannot be
// asked.
bool TakeStateOf(const std::string& host_directory, DirectoryNames& names, bool dated_now = true) {
  struct stat status {};
  if (host::Stat(host_directory, &status) != 0) return false;
  if (dated_now && status.st_mtim.tv_nsec == 0) {
    names.known_at = host::FileStampClock();
    if (host::Stat(host_directory, &status) != 0) return false;
  }
  names.device = status.st_dev;
  names.inode = status.st_ino;
  names.changed = status.st_mtim;
  return true;
}

bool Unchanged(const std::string& host_directory, const DirectoryNames& names) {
  DirectoryNames now;
  if (!TakeStateOf(host_directory, now, false)) return false;
  return now.device == names.device && now.inode == names.inode && now.changed.tv_sec == names.changed.tv_sec &&
         now.changed.tv_nsec == names.changed.tv_nsec;
}

// Whether a change made after the names were known could have left the
// noted time as it is. A time with no part of a second comes from a file
// system that keeps whole seconds (or FAT's two): any change within the
// same span leaves it alone. A finer time comes from the kernel's clock,
// which stamps every later change with a later time (the kernel makes it so
// once the time has been asked), so it tells.
bool TimeCannotTell(const DirectoryNames& names) {
  if (names.changed.tv_nsec < 0) return true;
  if (names.changed.tv_nsec != 0) return false;
  return names.known_at.tv_sec < names.changed.tv_sec + 2;
}

const DirectoryNames* List(const std::string& host_directory) {
  DirectoryNames listed;
  // Asked before the listing: a change while it runs makes the time newer,
  // so at worst the directory is listed once more.
  bool dated = TakeStateOf(host_directory, listed);
  std::vector<std::string> names;
  if (!host::ReadDirectoryNames(host_directory, names)) {
    TheIndex().erase(host_directory);
    return nullptr;
  }
  for (std::string& name : names) listed.by_dos_name[AsciiUpper(name)].push_back(std::move(name));
  if (!dated) listed.changed.tv_nsec = -1;  // matches no real time: asked again on the next miss
  return &(TheIndex()[host_directory] = std::move(listed));
}

// After a change of our own: the names are true, and so is the directory's
// new time. A directory that cannot be asked is forgotten instead.
void Redate(const std::string& host_directory, DirectoryNames& names) {
  if (!TakeStateOf(host_directory, names)) TheIndex().erase(host_directory);
}

}  // namespace

const DirectoryNames* NamesIn(const std::string& host_directory) {
  auto it = TheIndex().find(host_directory);
  if (it != TheIndex().end()) return &it->second;
  return List(host_directory);
}

const DirectoryNames* CurrentNamesIn(const std::string& host_directory) {
  auto it = TheIndex().find(host_directory);
  if (it != TheIndex().end() && Unchanged(host_directory, it->second)) return &it->second;
  return List(host_directory);
}

const std::vector<std::string>* HostNamesFor(const std::string& host_directory, const std::string& upper_name,
                                             bool& listing_failed, bool to_create) {
  listing_failed = false;
  bool fresh = TheIndex().find(host_directory) == TheIndex().end();
  const DirectoryNames* names = NamesIn(host_directory);
  for (int attempt = 0; names != nullptr; ++attempt) {
    auto found = names->by_dos_name.find(upper_name);
    if (found != names->by_dos_name.end() && !found->second.empty()) return &found->second;
    if (fresh || attempt > 0) return nullptr;
    if (Unchanged(host_directory, *names) && !(to_create && TimeCannotTell(*names))) return nullptr;
    names = List(host_directory);
  }
  listing_failed = true;
  return nullptr;
}

void NoteCreated(const std::string& host_path) {
  std::string directory, name;
  DirectoryNames* names = KnownDirectoryOf(host_path, directory, name);
  if (names == nullptr) return;
  std::vector<std::string>& spellings = names->by_dos_name[AsciiUpper(name)];
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end()) spellings.push_back(name);
  Redate(directory, *names);
}

void NoteRemoved(const std::string& host_path) {
  ForgetTree(host_path);
  std::string directory, name;
  DirectoryNames* names = KnownDirectoryOf(host_path, directory, name);
  if (names == nullptr) return;
  auto it = names->by_dos_name.find(AsciiUpper(name));
  if (it != names->by_dos_name.end()) {
    std::erase(it->second, name);
    if (it->second.empty()) names->by_dos_name.erase(it);
  }
  Redate(directory, *names);
}

void NoteRenamed(const std::string& from_host_path, const std::string& to_host_path) {
  if (from_host_path == to_host_path) return;
  NoteRemoved(from_host_path);
  // A directory renamed over an empty one replaces it.
  ForgetTree(to_host_path);
  NoteCreated(to_host_path);
}

void NoteUncertain(const std::string& host_path) {
  ForgetTree(host_path);
  std::string directory, name;
  if (SplitHostPath(host_path, directory, name)) TheIndex().erase(directory);
}

void ForgetAllNames() { TheIndex().clear(); }

}  // namespace qp::detail
