#include "platform/dospath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include "platform/asciitext.h"
#include "platform/doserror.h"
#include "platform/dospath_internal.h"
#include "platform/drives.h"
#include "platform/hostcalls.h"
#include "platform/nameindex.h"

namespace qp {

bool IsDosName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
  constexpr std::string_view kForbidden = "\"*+,/:;<=>?[\\]|. ";
  for (std::string_view part : {base, extension}) {
    for (char c : part) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte == 127 || kForbidden.find(c) != std::string_view::npos) return false;
    }
  }
  return true;
}

namespace detail {

std::string DosPathParts::FullName() const {
  std::string result(1, drive);
  result += ":\\";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) result += '\\';
    result += components[i];
  }
  return result;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Applies the components of `text` to `parts`: "." stays, ".." climbs but
// never above the root, empty components (doubled separators) vanish.
void AppendComponents(DosPathParts& parts, std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    std::string_view component = text.substr(start, end - start);
    if (component == "..") {
      if (!parts.components.empty()) parts.components.pop_back();
    } else if (!component.empty() && component != ".") {
      parts.components.emplace_back(component);
    }
    start = end + 1;
  }
}

// The host directory's components below a drive root ("/srv/bbs/x/y" under
// "/srv/bbs" -> {"x", "y"}); false when the directory is not under the root.
bool ComponentsBelow(const std::string& root, const std::string& directory, std::vector<std::string>& components) {
  components.clear();
  std::string_view rest;
  if (root == "/") {
    rest = std::string_view(directory).substr(1);
  } else if (directory == root) {
    rest = {};
  } else if (directory.size() > root.size() && directory.compare(0, root.size(), root) == 0 &&
             directory[root.size()] == '/') {
    rest = std::string_view(directory).substr(root.size() + 1);
  } else {
    return false;
  }
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) components.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace

DosPathParts ExpandDosPath(std::string_view dos_path) {
  DosPathParts parts;
  bool has_drive = dos_path.size() >= 2 && dos_path[1] == ':' && IsAsciiLetter(dos_path[0]);
  std::string_view rest = has_drive ? dos_path.substr(2) : dos_path;
  bool absolute = !rest.empty() && IsSeparator(rest[0]);
  if (has_drive && absolute) {
    parts.drive = AsciiUpper(dos_path[0]);
  } else {
    // Only here is the current directory needed.
    std::string current = CurrentDosDirectory();
    char current_drive = current[0];
    parts.drive = has_drive ? AsciiUpper(dos_path[0]) : current_drive;
    if (!absolute && parts.drive == current_drive) AppendComponents(parts, std::string_view(current).substr(3));
  }
  AppendComponents(parts, rest);
  return parts;
}

namespace {

std::string LookedForNote(const std::string& host_path, const Drive& drive) {
  return "the host path looked for is " + host_path + " (" + drive.letter + ": is " + drive.host_root + ", from " +
         drive.origin + ")";
}

// The host name in `directory` that `component` names: the one entry that
// folds to the same upper case. Two entries folding to one DOS name are
// refused, naming both, since the board would see only one. A directory that
// cannot be listed is an error with the host's reason, never "no such name".
// `listed` turns false when the directory is gone or is no directory at all:
// a directory on the way is missing (error 3). `to_create`: the name is made
// when it is not there (Lookup::kCreates).
bool MatchComponent(const std::string& directory, const std::string& component, const std::string& operation,
                    const std::string& dos_name, std::string& host_name, bool& listed, bool to_create) {
  bool listing_failed = false;
  const std::vector<std::string>* found = HostNamesFor(directory, AsciiUpper(component), listing_failed, to_create);
  if (listing_failed) {
    int failure = errno;
    if (failure == ENOENT || failure == ENOTDIR) {
      listed = false;
      return false;
    }
    ThrowDos(DosCodeFromErrno(failure), operation, dos_name);
  }
  if (found == nullptr) return false;
  if (found->size() > 1) {
    std::vector<std::string> matches = *found;
    std::sort(matches.begin(), matches.end());
    throw DosError::OfTwoSpellings(operation, dos_name, TwoSpellings{matches[0], matches[1]});
  }
  host_name = found->front();
  return true;
}

}  // namespace

HostLookupResult LookUpHost(std::string_view dos_path, Lookup lookup, const std::string& operation) {
  DosPathParts parts = ExpandDosPath(dos_path);
  HostLookupResult result;
  result.dos_name = AsciiUpper(parts.FullName());
  const Drive* drive = ActiveDrives().Find(parts.drive);
  if (drive == nullptr) {
    throw DosError(kPathNotFound, operation + " " + result.dos_name,
                   std::string("drive ") + parts.drive + ": is not in the drive map (" +
                       ActiveDrives().source() + ")");
  }
  result.drive = drive;
  std::string host = drive->host_root;
  // Errors 2 and 3 say which host path was looked for: the part found, in
  // its host spelling, and the rest as the DOS path spells it.
  auto not_found = [&](int code, size_t from) {
    std::string looked_for = host;
    for (size_t j = from; j < parts.components.size(); ++j) looked_for = JoinHost(looked_for, parts.components[j]);
    throw DosError(code, operation + " " + result.dos_name, LookedForNote(looked_for, *drive));
  };
  for (size_t i = 0; i < parts.components.size(); ++i) {
    const std::string& component = parts.components[i];
    bool last = i + 1 == parts.components.size();
    std::string host_name;
    bool listed = true;
    if (!MatchComponent(host, component, operation, result.dos_name, host_name, listed,
                        last && lookup == Lookup::kCreates)) {
      if (!listed) not_found(kPathNotFound, i);
      if (!last) not_found(kPathNotFound, i);
      if (lookup == Lookup::kExisting) not_found(kFileNotFound, i);
      if (!IsDosName(component)) ThrowDos(kAccessDenied, operation, result.dos_name);
      result.host_path = JoinHost(host, component);
      result.exists = false;
      return result;
    }
    // A directory on the way is not examined here: listing it for the next
    // component tells a file or a dangling link (error 3) from a directory.
    host = JoinHost(host, host_name);
  }
  result.host_path = host;
  result.exists = true;
  return result;
}

}  // namespace detail

namespace {

struct ActiveMapState {
  std::optional<DriveSettings> settings;
  std::optional<DriveMap> map;
};

ActiveMapState& ActiveState() {
  static ActiveMapState state;
  return state;
}

}  // namespace

void UseDriveSettings(DriveSettings settings) {
  ActiveMapState& state = ActiveState();
  state.settings = std::move(settings);
  state.map.reset();
  // Another map may put other directories behind the same DOS names.
  ForgetHostNames();
}

const DriveMap& ActiveDrives() {
  ActiveMapState& state = ActiveState();
  if (!state.map) {
    if (!state.settings) throw std::logic_error("no drive settings were handed to the path layer");
    state.map = MakeDriveMap(*state.settings);
  }
  return *state.map;
}

void ResetActiveDrives() { UseDriveSettings(DriveSettings::FromEnvironment()); }

std::string CurrentDosDirectory() {
  std::string directory = host::Getcwd();
  if (directory.empty()) {
    throw CurrentDirectoryError("the current directory cannot be read (" + ActiveDrives().source() + ")");
  }
  const Drive* best = nullptr;
  std::vector<std::string> below;
  size_t best_length = 0;
  for (const Drive& drive : ActiveDrives().drives()) {
    // Both getcwd and the drive map give resolved paths.
    const std::string& root = drive.host_root;
    std::vector<std::string> components;
    if (detail::ComponentsBelow(root, directory, components) && (best == nullptr || root.size() > best_length)) {
      best = &drive;
      best_length = root.size();
      below = std::move(components);
    }
  }
  // A letter the two maps give differently stops the run when the current
  // directory lies under either of its roots.
  for (const DriveConflict& conflict : ActiveDrives().conflicts()) {
    for (const std::string& root : conflict.roots) {
      std::vector<std::string> components;
      if (detail::ComponentsBelow(root, directory, components) && (best == nullptr || root.size() > best_length)) {
        RefuseConflict(conflict);
      }
    }
  }
  if (best == nullptr) {
    throw CurrentDirectoryError("the current directory " + directory + " is outside every drive (" +
                                ActiveDrives().source() + ")");
  }
  std::string result(1, best->letter);
  result += ":\\";
  for (size_t i = 0; i < below.size(); ++i) {
    if (!IsDosName(below[i])) {
      throw CurrentDirectoryError("the current directory " + directory + " has no DOS name: \"" + below[i] +
                                  "\" is not an 8.3 name (" + ActiveDrives().source() + ")");
    }
    if (i > 0) result += '\\';
    result += AsciiUpper(below[i]);
  }
  return result;
}

std::string FullDosPath(std::string_view dos_path) { return AsciiUpper(detail::ExpandDosPath(dos_path).FullName()); }

std::string HostPath(std::string_view dos_path, Lookup lookup, const std::string& operation) {
  return detail::LookUpHost(dos_path, lookup, operation).host_path;
}

void ForgetHostNames() { detail::ForgetAllNames(); }

int DriveNumberOf(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    char letter = AsciiUpper(dos_path[0]);
    if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 1;
  }
  return FullDosPath(dos_path)[0] - 'A' + 1;
}

}  // namespace qp
