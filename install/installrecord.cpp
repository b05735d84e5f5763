#include "install/installrecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/hostaccess.h"

namespace qi {
namespace {

constexpr char kHeader[] = "QUARNELL INSTALL RECORD 1";
// Far above what any start directory's listing and the run's directories
// take; a larger file is no record of ours and is not read into memory.
constexpr int64_t kLargestRecord = 4 * 1024 * 1024;

// Names and paths as one word: every byte outside the printable ASCII
// (a blank, a line end) and the percent sign as %XX.
std::string Escaped(const std::string& text) {
  std::string word;
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      word += static_cast<char>(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      word += code;
    }
  }
  return word;
}

std::optional<std::string> Unescaped(const std::string& word) {
  std::string text;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      text += word[i];
      continue;
    }
    if (i + 2 >= word.size()) return std::nullopt;
    const std::string hex = word.substr(i + 1, 2);
    char* end = nullptr;
    const long value = std::strtol(hex.c_str(), &end, 16);
    if (hex.size() != 2 || end != hex.c_str() + 2) return std::nullopt;
    text += static_cast<char>(value);
    i += 2;
  }
  return text;
}

void Append(InstallContext& context, const std::string& line) {
  if (!context.record.is_open()) return;
  context.record.Write(line + "\n");
  context.record.Sync();
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool Number(const std::string& word, unsigned long long& value, int base = 10) {
  if (word.empty()) return false;
  char* end = nullptr;
  value = std::strtoull(word.c_str(), &end, base);
  return end == word.c_str() + word.size();
}

// An entry of the start directory names itself alone: a take-back copies
// a file back to it and sets its mode and owner, so a path that led
// elsewhere (a record put there by someone else, for root to take back)
// would write outside the start directory.
bool PlainName(const std::string& name, const char* separators) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(separators) == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// One line of the record into the trail; false when it is none of ours.
bool TakeLine(const std::string& line, RecordedInstall& recorded, bool& listing_done) {
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return false;
  InstallTrail& trail = recorded.trail;
  const std::string& kind = words[0];
  auto path_at = [&words](size_t index) { return Unescaped(words[index]); };
  if ((kind == "F" && words.size() == 6) || (kind == "D" && words.size() == 3)) {
    if (listing_done) return false;
    const auto name = path_at(1);
    const auto host_name = path_at(2);
    if (!name || !host_name || !PlainName(*name, "/\\:") || !PlainName(*host_name, "/")) return false;
    trail.entries_before[*name] = *host_name;
    if (kind == "F") {
      unsigned long long mode = 0, owner = 0, group = 0;
      if (!Number(words[3], mode, 8) || !Number(words[4], owner) || !Number(words[5], group)) return false;
      trail.files_before[*name] = {static_cast<mode_t>(mode), static_cast<uid_t>(owner), static_cast<gid_t>(group)};
    }
    return true;
  }
  if (kind == "L" && words.size() == 1) {
    listing_done = true;
    trail.listed = true;
    return true;
  }
  if (!listing_done) return false;
  if (kind == "M" && words.size() == 2) {
    const auto path = path_at(1);
    if (!path) return false;
    trail.made_directories.push_back({*path, false, false, 0, 0});
    return true;
  }
  if ((kind == "K" && words.size() == 4) || (kind == "N" && words.size() == 2)) {
    const auto path = path_at(words.size() - 1);
    if (!path || trail.made_directories.empty() || trail.made_directories.back().path != *path) return false;
    if (kind == "N") {
      trail.made_directories.pop_back();
      return true;
    }
    unsigned long long device = 0, inode = 0;
    if (!Number(words[1], device) || !Number(words[2], inode)) return false;
    InstallTrail::MadeDirectory& made = trail.made_directories.back();
    made.certain = true;
    made.identified = true;
    made.device = static_cast<dev_t>(device);
    made.inode = static_cast<ino_t>(inode);
    return true;
  }
  if (kind == "S" && words.size() == 2) return true;
  if (kind == "C" && words.size() == 1) {
    recorded.complete = true;
    return true;
  }
  return false;
}

RecordedInstall Unreadable(std::string why) {
  RecordedInstall recorded;
  recorded.readable = false;
  recorded.why = std::move(why);
  return recorded;
}

}  // namespace

void BeginInstallRecord(InstallContext& context) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [name, host_name] : context.trail.entries_before) {
    const auto file = context.trail.files_before.find(name);
    if (file == context.trail.files_before.end()) {
      text += "D " + Escaped(name) + " " + Escaped(host_name) + "\n";
    } else {
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, " %o %u %u", static_cast<unsigned>(file->second.mode),
                    static_cast<unsigned>(file->second.owner), static_cast<unsigned>(file->second.group));
      text += "F " + Escaped(name) + " " + Escaped(host_name) + numbers + "\n";
    }
  }
  text += "L\n";
  context.record = qp::DosFile::CreateFresh(kInstallRecordName);
  context.record.Write(text);
  context.record.Sync();
  // The record's name itself must survive a power cut before the first
  // change that it is to take back.
  qp::SyncDirectoryOf(kInstallRecordName);
}

void RecordMaking(InstallContext& context, const std::string& directory) {
  Append(context, "M " + Escaped(directory));
}

void RecordMade(InstallContext& context, const InstallTrail::MadeDirectory& made) {
  if (!made.identified) return;  // stays "making": taken back only while empty
  Append(context, "K " + std::to_string(made.device) + " " + std::to_string(made.inode) + " " + Escaped(made.path));
}

void RecordNotMade(InstallContext& context, const std::string& directory) {
  try {
    Append(context, "N " + Escaped(directory));
  } catch (const qp::DosError&) {
    // The directory then stays "making" in the record: one that stands
    // there is taken for the run's own only while it is empty.
  }
}

void RecordStage(InstallContext& context, const char* stage) { Append(context, std::string("S ") + stage); }

void RecordComplete(InstallContext& context) {
  try {
    Append(context, "C");
  } catch (const qp::DosError&) {
    // The board is whole; the record goes next in any case. Only if that
    // fails too does the next run find a record without this line, and
    // offer to take back an install that had finished.
  }
}

void EraseInstallRecord() {
  try {
    qp::EraseFile(kInstallRecordName);
  } catch (const qp::DosError& error) {
    if (error.code() != qp::kFileNotFound) throw;
    return;
  }
  qp::SyncDirectoryOf(kInstallRecordName);
}

std::optional<RecordedInstall> ReadInstallRecord() {
  if (!qp::EntryPresent(kInstallRecordName)) return std::nullopt;
  qp::DosFile file;
  try {
    file = qp::DosFile::Open(kInstallRecordName, qp::OpenMode::kRead);
  } catch (const qp::DosError& error) {
    if (error.code() == qp::kAccessDenied) return Unreadable("it is not a file that can be read");
    throw;
  }
  const uid_t owner = qp::OwnerOf(kInstallRecordName).uid;
  const int64_t size = file.Size();
  if (size > kLargestRecord) return Unreadable("it is larger than any record this installer writes");
  std::string text(static_cast<size_t>(size), '\0');
  file.ReadExact(text.data(), text.size());
  file.Close();
  const size_t header_end = text.find('\n');
  if (header_end == std::string::npos || text.compare(0, header_end, kHeader) != 0) {
    // A crash before the header reached the disk leaves it empty or cut.
    if (std::string(kHeader).compare(0, text.size(), text) == 0) return RecordedInstall{};
    return Unreadable("it does not begin as a record of this installer");
  }
  RecordedInstall recorded;
  bool listing_done = false;
  size_t at = header_end + 1;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    if (!TakeLine(text.substr(at, end - at), recorded, listing_done)) {
      return Unreadable("line " + std::to_string(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1) +
                        " is damaged");
    }
  }
  // What follows the last line end was cut short: its step had not begun.
  recorded.trail.record_owner = owner;
  return recorded;
}

}  // namespace qi
