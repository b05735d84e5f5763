#include "store/keptnights.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/text.h"
#include "platform/asciitext.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/hostcalls.h"

namespace qs {
namespace {

constexpr char kHeading[] = "QUARNELL KEPT NIGHT";
constexpr char kLineEnd[] = "\r\n";

const char* ChangeWord(NightChange change) {
  switch (change) {
    case NightChange::kReplaced:
      return "replaced";
    case NightChange::kInPlace:
      return "in-place";
    case NightChange::kAppended:
      return "appended";
    case NightChange::kCreated:
      break;
  }
  return "created";
}

std::optional<NightChange> ChangeOf(std::string_view word) {
  for (NightChange change :
       {NightChange::kReplaced, NightChange::kInPlace, NightChange::kAppended, NightChange::kCreated}) {
    if (word == ChangeWord(change)) return change;
  }
  return std::nullopt;
}

const char* KeptWord(const KeptFile& file) {
  switch (file.kept_as) {
    case KeptAs::kLink:
      return "link";
    case KeptAs::kCopy:
      return file.copied_for_want_of_link ? "copy-no-link" : "copy";
    case KeptAs::kNothing:
      break;
  }
  return "-";
}

bool SetKeptAs(std::string_view word, KeptFile& file) {
  if (word == "link") {
    file.kept_as = KeptAs::kLink;
  } else if (word == "copy" || word == "copy-no-link") {
    file.kept_as = KeptAs::kCopy;
    file.copied_for_want_of_link = word == "copy-no-link";
  } else if (word == "-") {
    file.kept_as = KeptAs::kNothing;
  } else {
    return false;
  }
  return true;
}

std::string StateText(const FileState& state) {
  if (!state.exists) return "-\t0\t0\t0\t0";
  return "+\t" + std::to_string(state.device) + "\t" + std::to_string(state.inode) + "\t" +
         std::to_string(state.size) + "\t" + std::to_string(state.mtime_ns);
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// Five fields from `at`: "+" or "-", device, inode, size, stamp.
bool ParseState(const std::vector<std::string_view>& fields, size_t at, FileState& state) {
  if (fields[at] != "+" && fields[at] != "-") return false;
  state.exists = fields[at] == "+";
  return ParseNumber(fields[at + 1], state.device) && ParseNumber(fields[at + 2], state.inode) &&
         ParseNumber(fields[at + 3], state.size) && ParseNumber(fields[at + 4], state.mtime_ns);
}

constexpr size_t kFileFields = 16;

bool ParseFile(const std::vector<std::string_view>& fields, KeptFile& file) {
  if (fields.size() != kFileFields) return false;
  std::optional<NightChange> change = ChangeOf(fields[1]);
  if (!change || !SetKeptAs(fields[2], file)) return false;
  file.change = *change;
  file.kept_name = fields[3] == "-" ? "" : std::string(fields[3]);
  if (!ParseState(fields, 4, file.before) || !ParseState(fields, 9, file.after)) return false;
  file.host_name = fields[14];
  file.dos_path = fields[15];
  // The undo writes under these names: a kept file is a DOS name of the
  // night's own directory, and the host name is the file's own name, in
  // another case at most, never a path.
  const size_t cut = file.dos_path.rfind('\\');
  if (cut == std::string::npos || qp::AsciiUpper(file.dos_path.substr(cut + 1)) != qp::AsciiUpper(file.host_name)) {
    return false;
  }
  if (!file.kept_name.empty() && !qp::IsDosName(file.kept_name)) return false;
  return qp::IsDosName(file.host_name) && (file.kept_as == KeptAs::kNothing) == file.kept_name.empty();
}

}  // namespace

const KeptFile* KeptNight::FileNamed(std::string_view dos_path) const {
  const std::string wanted = qp::AsciiUpper(dos_path);
  for (const KeptFile& file : files) {
    if (qp::AsciiUpper(file.dos_path) == wanted) return &file;
  }
  return nullptr;
}

KeptFile* KeptNight::FileNamed(std::string_view dos_path) {
  return const_cast<KeptFile*>(static_cast<const KeptNight&>(*this).FileNamed(dos_path));
}

std::string NightDirectory(int number) { return NightDirectory(std::to_string(number)); }

std::string NightDirectory(std::string_view name) { return FileIn(kNightsDirectory, name); }

std::string FileIn(std::string_view directory, std::string_view name) {
  return std::string(directory) + "\\" + std::string(name);
}

std::vector<int> KeptNightNumbers() {
  std::vector<int> numbers;
  for (const qp::DirEntry& entry : qp::FindEntries(std::string(kNightsDirectory) + "\\*", qp::kAttrDirectory)) {
    if ((entry.attributes & qp::kAttrDirectory) == 0 || entry.name.size() != 1) continue;
    const char digit = entry.name[0];
    if (digit >= '1' && digit <= '0' + kMostKeptNights) numbers.push_back(digit - '0');
  }
  return numbers;  // FindEntries gives them in name order, which is number order here
}

std::string ManifestText(const KeptNight& night) {
  std::string text = std::string(kHeading) + kLineEnd;
  text += "node\t" + std::string(1, night.node) + kLineEnd;
  text += std::string("run\t") + (night.full_run ? "full" : "logs") + kLineEnd;
  text += "began\t" + night.began + kLineEnd;
  text += "log\t" + night.current_log + kLineEnd;
  for (size_t i = 0; i < night.files.size(); ++i) {
    const KeptFile& file = night.files[i];
    text += "file\t" + std::string(ChangeWord(file.change)) + "\t" + KeptWord(file) + "\t" +
            (file.kept_name.empty() ? "-" : file.kept_name) + "\t" + StateText(file.before) + "\t" +
            StateText(file.after) + "\t" + file.host_name + "\t" + file.dos_path + kLineEnd;
  }
  if (night.has_ended()) text += "ended\t" + night.ended + kLineEnd;
  // The last line: a list without it was cut short.
  text += std::string("end\t") + std::to_string(night.files.size()) + kLineEnd;
  return text;
}

std::optional<KeptNight> ParseManifest(std::string_view text) {
  KeptNight night;
  bool heading = false, whole = false;
  while (!text.empty()) {
    const size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos || whole) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 2);
    if (!heading) {
      if (line != kHeading) return std::nullopt;
      heading = true;
      continue;
    }
    const std::vector<std::string_view> fields = Fields(line);
    const std::string_view key = fields[0];
    if (key == "file") {
      KeptFile file;
      if (!ParseFile(fields, file)) return std::nullopt;
      night.files.push_back(std::move(file));
      continue;
    }
    if (fields.size() != 2) return std::nullopt;
    const std::string value(fields[1]);
    if (key == "node" && value.size() == 1) {
      night.node = value[0];
    } else if (key == "run" && (value == "full" || value == "logs")) {
      night.full_run = value == "full";
    } else if (key == "began") {
      night.began = value;
    } else if (key == "log") {
      night.current_log = value;
    } else if (key == "ended" && !value.empty()) {
      night.ended = value;
    } else if (key == "end") {
      size_t count = 0;
      if (!ParseNumber(fields[1], count) || count != night.files.size()) return std::nullopt;
      whole = true;
    } else {
      return std::nullopt;
    }
  }
  if (!whole) return std::nullopt;
  return night;
}

std::optional<KeptNight> ReadManifest(std::string_view directory) {
  const std::string name = FileIn(directory, kNightList);
  if (!qp::EntryPresent(name)) return std::nullopt;
  // A list is only ever a plain file that a replacement wrote: anything else
  // (a FIFO would hold every run that reads it) is not a list.
  struct stat status {};
  if (qp::host::Lstat(qp::HostPath(name, qp::Lookup::kExisting, "open"), &status) != 0) {
    qp::ThrowDos(qp::DosCodeFromErrno(errno), "open", qp::FullDosPath(name));
  }
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  qp::DosFile file = qp::DosFile::Open(name, qp::OpenMode::kRead);
  std::string text(static_cast<size_t>(file.Size()), '\0');
  file.ReadExact(text.data(), text.size());
  file.Close();
  return ParseManifest(text);
}

void WriteManifest(std::string_view directory, const KeptNight& night) {
  qp::ReplacementFile list(FileIn(directory, kNightList));
  list.file().Write(ManifestText(night));
  list.Commit();
}

FileState StateOf(std::string_view dos_path) {
  std::string host;
  try {
    host = qp::HostPath(dos_path, qp::Lookup::kMayCreate, "open");
  } catch (const qp::DosError& error) {
    if (error.code() == qp::kPathNotFound) return {};
    throw;
  }
  struct stat status {};
  if (qp::host::Lstat(host, &status) != 0) {
    if (errno == ENOENT) return {};
    qp::ThrowDos(qp::DosCodeFromErrno(errno), "open", qp::FullDosPath(dos_path));
  }
  FileState state;
  state.exists = true;
  state.device = static_cast<uint64_t>(status.st_dev);
  state.inode = static_cast<uint64_t>(status.st_ino);
  state.size = static_cast<int64_t>(status.st_size);
  state.mtime_ns = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  state.links = static_cast<uint64_t>(status.st_nlink);
  return state;
}

bool SameAsNightEnd(const KeptFile& file, const FileState& now) { return now.SameContentStamp(file.after); }

std::vector<std::string> ChangedSinceNight(const KeptNight& night) {
  std::vector<std::string> changed;
  for (const KeptFile& file : night.files) {
    if (!SameAsNightEnd(file, StateOf(file.dos_path))) changed.push_back(file.dos_path);
  }
  return changed;
}

std::vector<std::string> LostKeptFiles(const KeptNight& night, std::string_view directory) {
  std::vector<std::string> lost;
  for (const KeptFile& file : night.files) {
    if (file.kept_as == KeptAs::kNothing) continue;
    const std::string kept_dos = FileIn(directory, file.kept_name);
    std::string host;
    try {
      host = qp::HostPath(kept_dos, qp::Lookup::kMayCreate, "open");
    } catch (const qp::DosError& error) {
      if (error.code() != qp::kPathNotFound) throw;
    }
    struct stat status {};
    bool plain = false;
    if (!host.empty()) {
      if (qp::host::Lstat(host, &status) == 0) {
        plain = S_ISREG(status.st_mode);
      } else if (errno != ENOENT) {
        qp::ThrowDos(qp::DosCodeFromErrno(errno), "open", qp::FullDosPath(kept_dos));
      }
    }
    if (!plain) lost.push_back(file.dos_path);
  }
  return lost;
}

}  // namespace qs
