#include "platform/dirsearch.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/asciitext.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/dospath_internal.h"
#include "platform/hostcalls.h"
#include "platform/nameindex.h"

namespace qp {
namespace {

// A name as DOS holds it in a search: the base padded to 8 and the
// extension padded to 3 with blanks. A pattern is widened the same way with
// '*' turned into '?' up to the end of its part; what follows a '*' in a part
// is ignored, as DOS ignores it.
std::string ElevenCharacters(std::string_view text) {
  std::string result(11, ' ');
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto place = [&result](std::string_view part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        std::fill(result.begin() + static_cast<ptrdiff_t>(start + i), result.begin() + static_cast<ptrdiff_t>(start + width), '?');
        return;
      }
      result[start + i] = part[i];
    }
  };
  place(base, 0, 8);
  place(extension, 8, 3);
  return AsciiUpper(result);
}

bool FitsElevenCharacters(std::string_view name) {
  size_t dot = name.find('.');
  size_t base = dot == std::string_view::npos ? name.size() : dot;
  size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
  return base >= 1 && base <= 8 && extension <= 3 && name.find('.', base + 1) == std::string_view::npos;
}

// The directory part of a search pattern ("C:\BBS\*.DAT" -> "C:\BBS\",
// "C:*.DAT" -> "C:", "*.DAT" -> "") and its last component.
void SplitPattern(std::string_view pattern, std::string_view& directory, std::string_view& name) {
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  if (cut == std::string_view::npos) {
    directory = {};
    name = pattern;
    return;
  }
  directory = pattern.substr(0, cut + 1);
  name = pattern.substr(cut + 1);
}

// The entry of one matching host name, or nothing when it is no file or
// directory that DOS would list (or a directory and the mask wants none).
// An entry that vanished, or a link that leads nowhere, is passed over; one
// that cannot be examined is an error, not a name that is not there.
std::optional<DirEntry> EntryFor(const std::string& host_directory, const std::string& host_name, const std::string& name,
                                 uint8_t attribute_mask, std::string_view dos_pattern) {
  struct stat status {};
  if (host::Stat(detail::JoinHost(host_directory, host_name), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    ThrowDos(DosCodeFromErrno(errno), "search", FullDosPath(dos_pattern));
  }
  DirEntry entry;
  if (S_ISDIR(status.st_mode)) {
    if ((attribute_mask & kAttrDirectory) == 0) return std::nullopt;
    entry.attributes = kAttrDirectory;
  } else if (S_ISREG(status.st_mode)) {
    entry.attributes = kAttrArchive;
    if ((status.st_mode & S_IWUSR) == 0) entry.attributes |= kAttrReadOnly;
  } else {
    return std::nullopt;  // devices, sockets and pipes are nothing DOS would list
  }
  entry.name = name;
  entry.host_name = host_name;
  entry.size = static_cast<int64_t>(status.st_size);
  entry.stamp = FileStamp{static_cast<int64_t>(status.st_mtim.tv_sec), static_cast<int64_t>(status.st_mtim.tv_nsec)};
  return entry;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || !FitsElevenCharacters(name)) return false;
  if (pattern == "*.*") return true;
  std::string wanted = ElevenCharacters(pattern);
  std::string have = ElevenCharacters(name);
  for (size_t i = 0; i < 11; ++i) {
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  }
  return true;
}

std::vector<DirEntry> FindEntries(std::string_view dos_pattern, uint8_t attribute_mask) {
  std::string_view directory_part;
  std::string_view name_pattern;
  SplitPattern(dos_pattern, directory_part, name_pattern);
  std::vector<DirEntry> entries;
  if (name_pattern.empty()) return entries;

  std::string host_directory;
  try {
    host_directory = detail::LookUpHost(directory_part, Lookup::kExisting, "search").host_path;
  } catch (const DosError& error) {
    if (error.code() == kFileNotFound || error.code() == kPathNotFound) return entries;
    throw;
  }
  const detail::DirectoryNames* names = detail::CurrentNamesIn(host_directory);
  if (names == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return entries;
    ThrowDos(DosCodeFromErrno(errno), "search", FullDosPath(dos_pattern));
  }
  for (const auto& [name, spellings] : names->by_dos_name) {
    // One name that DOS cannot show is left out; it does not spoil the rest.
    if (!IsDosName(name) || !WildcardMatch(name_pattern, name)) continue;
    for (const std::string& host_name : spellings) {
      std::optional<DirEntry> entry = EntryFor(host_directory, host_name, name, attribute_mask, dos_pattern);
      if (entry) entries.push_back(std::move(*entry));
    }
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.name != b.name ? a.name < b.name : a.host_name < b.host_name;
  });
  return entries;
}

}  // namespace qp
