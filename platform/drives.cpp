#include "platform/drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/asciitext.h"
#include "platform/doserror.h"
#include "platform/hostcalls.h"

namespace qp {
namespace {

[[noreturn]] void RejectEntry(std::string_view entry, const std::string& why) {
  throw SetupError("QUARNELL_DRIVES entry \"" + std::string(entry) + "\" " + why);
}

// "/srv//bbs/" -> "/srv/bbs"; "/" stays "/".
std::string TidyHostDirectory(std::string_view directory) {
  std::string result;
  for (char c : directory) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result += c;
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

Drive ParseEntry(std::string_view entry, const std::string& origin) {
  size_t equals = entry.find('=');
  if (equals == std::string_view::npos) RejectEntry(entry, "has no '=' (expected a letter=directory entry such as C=/srv/bbs)");
  std::string_view letter = entry.substr(0, equals);
  std::string_view directory = entry.substr(equals + 1);
  if (letter.size() != 1 || !IsAsciiLetter(letter[0])) {
    RejectEntry(entry, "does not start with a drive letter A to Z");
  }
  if (directory.empty() || directory[0] != '/') RejectEntry(entry, "does not name an absolute host directory");
  ResolvedDirectory resolved = ResolveHostDirectory(std::string(directory));
  if (resolved.root.empty()) RejectEntry(entry, resolved.why);
  return Drive{AsciiUpper(letter[0]), resolved.root, origin};
}

}  // namespace

ResolvedDirectory ResolveHostDirectory(const std::string& directory) {
  ResolvedDirectory result;
  struct stat status {};
  if (host::Stat(directory, &status) != 0) {
    // A directory that is there but cannot be read is not a typing mistake:
    // say what the host said, so the sysop looks at the disk, not the map.
    result.why = errno != ENOENT && errno != ENOTDIR ? std::string("cannot be read: ") + std::strerror(errno)
                                                     : "names no existing host directory";
    return result;
  }
  if (!S_ISDIR(status.st_mode)) {
    result.regular_file = S_ISREG(status.st_mode);
    result.why = "names no existing host directory";
    return result;
  }
  // Resolved once, like the emulator's mount, so that "." or ".." in the
  // path can never carry a host path outside the drive, and the host's
  // current directory (always resolved) compares with it directly.
  result.root = TidyHostDirectory(host::Realpath(directory));
  if (result.root.empty()) result.why = "names no existing host directory";
  return result;
}

DriveMap DriveMap::Parse(std::string_view value) {
  DriveMap map;
  map.source_ = "QUARNELL_DRIVES=" + std::string(value);
  if (value.empty()) {
    map.source_ = "QUARNELL_DRIVES is empty, so C: is /";
    map.drives_.push_back(Drive{'C', "/", map.source_});
    return map;
  }
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = value.substr(start, end - start);
    // An empty entry (a trailing ';') is harmless and skipped.
    if (!entry.empty()) {
      Drive drive = ParseEntry(entry, map.source_);
      if (map.Find(drive.letter) != nullptr) RejectEntry(entry, "maps a drive letter that an earlier entry already maps");
      map.drives_.push_back(drive);
    }
    start = end + 1;
  }
  if (map.drives_.empty()) map.drives_.push_back(Drive{'C', "/", map.source_});
  return map;
}

DriveMap DriveMap::Of(std::vector<Drive> drives, std::string source, std::vector<IgnoredMount> ignored,
                      std::vector<DriveConflict> conflicts) {
  DriveMap map;
  map.drives_ = std::move(drives);
  map.source_ = std::move(source);
  map.ignored_ = std::move(ignored);
  map.conflicts_ = std::move(conflicts);
  return map;
}

const Drive* DriveMap::Find(char letter) const {
  letter = AsciiUpper(letter);
  for (const DriveConflict& conflict : conflicts_) {
    if (conflict.letter == letter) RefuseConflict(conflict);
  }
  for (const Drive& drive : drives_) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

void RefuseConflict(const DriveConflict& conflict) {
  throw SetupError(std::string("drive ") + conflict.letter + ": differs between the two drive maps: " +
                   "QUARNELL_DOSBOX_CONF gives " + conflict.from_configuration + ", QUARNELL_DRIVES gives " +
                   conflict.from_variable + "; make them agree or unset QUARNELL_DRIVES");
}

}  // namespace qp
