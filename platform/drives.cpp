#include "platform/drives.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/asciitext.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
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

Drive ParseEntry(std::string_view entry) {
  size_t equals = entry.find('=');
  if (equals == std::string_view::npos) RejectEntry(entry, "has no '=' (expected a letter=directory entry such as C=/srv/bbs)");
  std::string_view letter = entry.substr(0, equals);
  std::string_view directory = entry.substr(equals + 1);
  if (letter.size() != 1 || !IsAsciiLetter(letter[0])) {
    RejectEntry(entry, "does not start with a drive letter A to Z");
  }
  if (directory.empty() || directory[0] != '/') RejectEntry(entry, "does not name an absolute host directory");
  struct stat status {};
  if (host::Stat(std::string(directory), &status) != 0) {
    // A directory that is there but cannot be read is not a typing mistake:
    // say what the host said, so the sysop looks at the disk, not the map.
    if (errno != ENOENT && errno != ENOTDIR) RejectEntry(entry, std::string("cannot be read: ") + std::strerror(errno));
    RejectEntry(entry, "names no existing host directory");
  }
  if (!S_ISDIR(status.st_mode)) RejectEntry(entry, "names no existing host directory");
  // Resolved once, like the emulator's mount, so that "." or ".." in the
  // entry can never carry a host path outside the drive, and the host's
  // current directory (always resolved) compares with it directly.
  std::string host_root = TidyHostDirectory(host::Realpath(std::string(directory)));
  if (host_root.empty()) RejectEntry(entry, "names no existing host directory");
  return Drive{AsciiUpper(letter[0]), host_root};
}

}  // namespace

DriveMap DriveMap::Parse(std::string_view value) {
  DriveMap map;
  if (value.empty()) {
    map.drives_.push_back(Drive{'C', "/"});
    return map;
  }
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view entry = value.substr(start, end - start);
    // An empty entry (a trailing ';') is harmless and skipped.
    if (!entry.empty()) {
      Drive drive = ParseEntry(entry);
      if (map.Find(drive.letter) != nullptr) RejectEntry(entry, "maps a drive letter that an earlier entry already maps");
      map.drives_.push_back(drive);
    }
    start = end + 1;
  }
  if (map.drives_.empty()) map.drives_.push_back(Drive{'C', "/"});
  return map;
}

const Drive* DriveMap::Find(char letter) const {
  letter = AsciiUpper(letter);
  for (const Drive& drive : drives_) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

namespace {
std::optional<DriveMap>& ActiveMap() {
  static std::optional<DriveMap> map;
  return map;
}
}  // namespace

const DriveMap& ActiveDrives() {
  std::optional<DriveMap>& map = ActiveMap();
  if (!map) {
    const char* value = std::getenv("QUARNELL_DRIVES");
    map = DriveMap::Parse(value == nullptr ? std::string_view() : std::string_view(value));
  }
  return *map;
}

void ResetActiveDrives() {
  ActiveMap().reset();
  // Another map may put other directories behind the same DOS names.
  ForgetHostNames();
}

}  // namespace qp
