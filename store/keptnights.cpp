#include "store/keptnights.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "common/recordfile.h"
#include "common/text.h"
#include "platform/asciitext.h"
#include "platform/dirsearch.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "store/status.h"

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

std::string Hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (size_t i = 16; i-- > 0; value >>= 4) text[i] = kDigits[value & 15];
  return text;
}

std::string ChecksumText(const std::optional<uint64_t>& checksum) { return checksum ? Hex(*checksum) : "-"; }

std::string StateText(const FileState& state) {
  if (!state.exists) return "-\t0\t0\t0\t0\t-\t-";
  return "+\t" + std::to_string(state.device) + "\t" + std::to_string(state.inode) + "\t" +
         std::to_string(state.size) + "\t" + std::to_string(state.mtime_ns) + "\t" +
         (state.ctime_ns == FileState::kUnknown ? std::string("-") : std::to_string(state.ctime_ns)) + "\t" +
         ChecksumText(state.checksum);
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

bool ParseChecksum(std::string_view text, std::optional<uint64_t>& checksum) {
  checksum.reset();
  if (text == "-") return true;
  uint64_t value = 0;
  if (text.size() != 16) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  checksum = value;
  return true;
}

constexpr size_t kStateFields = 7;

// Seven fields from `at`: "+" or "-", device, inode, size, stamp, change
// time ("-" not known), checksum ("-" none).
bool ParseState(const std::vector<std::string_view>& fields, size_t at, FileState& state) {
  if (fields[at] != "+" && fields[at] != "-") return false;
  state.exists = fields[at] == "+";
  if (!ParseNumber(fields[at + 1], state.device) || !ParseNumber(fields[at + 2], state.inode) ||
      !ParseNumber(fields[at + 3], state.size) || !ParseNumber(fields[at + 4], state.mtime_ns)) {
    return false;
  }
  state.ctime_ns = FileState::kUnknown;
  if (fields[at + 5] != "-" && (!ParseNumber(fields[at + 5], state.ctime_ns) || state.ctime_ns < 0)) return false;
  return state.size >= 0 && ParseChecksum(fields[at + 6], state.checksum);
}

constexpr size_t kFileFields = 7 + 2 * kStateFields + 2;

bool ParseFile(const std::vector<std::string_view>& fields, KeptFile& file) {
  if (fields.size() != kFileFields) return false;
  std::optional<NightChange> change = ChangeOf(fields[1]);
  if (!change || !SetKeptAs(fields[2], file)) return false;
  file.change = *change;
  file.kept_name = fields[3] == "-" ? "" : std::string(fields[3]);
  if (!ParseNumber(fields[4], file.kept_device) || !ParseNumber(fields[5], file.kept_inode) ||
      !ParseChecksum(fields[6], file.kept_checksum)) {
    return false;
  }
  if (!ParseState(fields, 7, file.before) || !ParseState(fields, 7 + kStateFields, file.after)) return false;
  file.host_name = fields[7 + 2 * kStateFields];
  file.dos_path = fields[8 + 2 * kStateFields];
  // The undo writes under these names: a kept file is a DOS name of the
  // night's own directory, and the host name is the file's own name, in
  // another case at most, never a path.
  const size_t cut = file.dos_path.rfind('\\');
  if (cut == std::string::npos || qp::AsciiUpper(file.dos_path.substr(cut + 1)) != qp::AsciiUpper(file.host_name)) {
    return false;
  }
  if (!file.kept_name.empty() && !qp::IsDosName(file.kept_name)) return false;
  // What a kept file is: a link of the old inode, a copy with its checksum,
  // nothing for a file the night creates.
  if (file.kept_as == KeptAs::kLink &&
      (file.kept_device != file.before.device || file.kept_inode != file.before.inode || file.kept_checksum)) {
    return false;
  }
  if (file.kept_as == KeptAs::kCopy && !file.kept_checksum) return false;
  if ((file.kept_as == KeptAs::kNothing) != !file.before.exists) return false;
  return qp::IsDosName(file.host_name) && (file.kept_as == KeptAs::kNothing) == file.kept_name.empty();
}

// Whether a state, taken now, is the same file as one recorded: the fields
// that both know.
bool SameFields(const FileState& a, const FileState& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return true;
  if (a.device != b.device || a.inode != b.inode || a.size != b.size || a.mtime_ns != b.mtime_ns) return false;
  if (a.ctime_ns != FileState::kUnknown && b.ctime_ns != FileState::kUnknown && a.ctime_ns != b.ctime_ns) {
    return false;
  }
  return !(a.checksum && b.checksum && *a.checksum != *b.checksum);
}

uint64_t Mix(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdull;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ull;
  value ^= value >> 33;
  return value;
}

std::string UpperDirectoryOf(std::string_view dos_path) {
  return qp::AsciiUpper(dos_path.substr(0, std::min(dos_path.size(), dos_path.rfind('\\'))));
}

std::string HostOrEmpty(std::string_view dos_path) {
  try {
    return qp::HostPath(dos_path, qp::Lookup::kMayCreate, "open");
  } catch (const qp::DosError& error) {
    if (error.code() != qp::kPathNotFound) throw;
  }
  return "";
}

// lstat of a DOS name: false when it is not there.
bool EntryStatus(std::string_view dos_path, struct stat& status) {
  const std::string host = HostOrEmpty(dos_path);
  if (host.empty()) return false;
  const qp::Entry entry = qp::LookAtHostEntry(host, "open", qp::FullDosPath(dos_path));
  status = entry.status;
  return entry.there();
}

// The kept file is what the list says it kept, or its place holds it already
// (an undo under way has put it back). Only the inode that the list names
// counts: a link of the board's own file planted under the kept name is
// not "back already".
bool KeptFileWhole(const KeptFile& file, std::string_view directory) {
  const std::string kept_dos = FileIn(directory, file.kept_name);
  struct stat kept {};
  if (!EntryStatus(kept_dos, kept) || !S_ISREG(kept.st_mode)) return false;
  const uint64_t device = static_cast<uint64_t>(kept.st_dev), inode = static_cast<uint64_t>(kept.st_ino);
  if (device != file.kept_device || inode != file.kept_inode) return false;
  struct stat place {};
  if (EntryStatus(file.dos_path, place) && static_cast<uint64_t>(place.st_dev) == device &&
      static_cast<uint64_t>(place.st_ino) == inode) {
    return true;
  }
  const int64_t size = static_cast<int64_t>(kept.st_size);
  // A copy is told by its bytes (its stamp is as fine as the night's file
  // system keeps it, which may be coarser than the board's).
  if (file.kept_as == KeptAs::kCopy) return size == file.before.size && ChecksumOfFile(kept_dos) == *file.kept_checksum;
  // An appended log's old inode carries the night's lines and stamp until
  // the undo cuts them off; any other link is as it was before the night,
  // its stamp too (an inode number is given again to the next file made).
  if (file.change == NightChange::kAppended) return size >= file.before.size;
  return size == file.before.size &&
         static_cast<int64_t>(kept.st_mtim.tv_sec) * 1000000000 + kept.st_mtim.tv_nsec == file.before.mtime_ns;
}

constexpr char kMarkerHeading[] = "QUARNELL UNDO";
constexpr char kEndRoom[] = "NIGHT.END";
constexpr size_t kMostMarkerBytes = kMostListBytes;

std::optional<std::string> ReadBounded(std::string_view dos_name, int64_t most) {
  if (!qp::EntryPresent(dos_name)) return std::nullopt;
  // Only ever a plain file that a replacement wrote: anything else (a FIFO
  // would hold every run that reads it) is not ours.
  struct stat status {};
  if (!EntryStatus(dos_name, status) || !S_ISREG(status.st_mode) || status.st_size > most) return std::nullopt;
  qp::DosFile file = qp::DosFile::Open(dos_name, qp::OpenMode::kRead);
  const int64_t size = file.Size();
  if (size > most) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  file.ReadExact(text.data(), text.size());
  file.Close();
  return text;
}

}  // namespace

void Checksum::Add(const void* bytes, size_t n) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  length_ += n;
  while (n > 0 && pending_bytes_ != 0) {
    pending_ |= static_cast<uint64_t>(*at++) << (8 * pending_bytes_);
    --n;
    if (++pending_bytes_ == 8) {
      hash_ = (hash_ ^ Mix(pending_)) * 0x9fb21c651e98df25ull;
      pending_ = 0;
      pending_bytes_ = 0;
    }
  }
  for (; n >= 8; n -= 8, at += 8) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | at[i];
    hash_ = (hash_ ^ Mix(word)) * 0x9fb21c651e98df25ull;
  }
  for (; n > 0; --n) pending_ |= static_cast<uint64_t>(*at++) << (8 * pending_bytes_++);
}

uint64_t Checksum::Value() const {
  uint64_t hash = hash_;
  if (pending_bytes_ != 0) hash = (hash ^ Mix(pending_ | (uint64_t{1} << 63))) * 0x9fb21c651e98df25ull;
  return Mix(hash ^ Mix(length_));
}

uint64_t ChecksumOfFile(std::string_view dos_path) {
  qp::DosFile file = qp::DosFile::Open(dos_path, qp::OpenMode::kRead);
  std::string buffer(256 * 1024, '\0');
  Checksum checksum;
  for (;;) {
    const size_t n = file.ReadSome(buffer.data(), buffer.size());
    if (n == 0) break;
    checksum.Add(buffer.data(), n);
  }
  file.Close();
  return checksum.Value();
}

bool FileState::SameFile(const FileState& other) const { return SameFields(*this, other); }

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
            (file.kept_name.empty() ? "-" : file.kept_name) + "\t" + std::to_string(file.kept_device) + "\t" +
            std::to_string(file.kept_inode) + "\t" + ChecksumText(file.kept_checksum) + "\t" +
            StateText(file.before) + "\t" + StateText(file.after) + "\t" + file.host_name + "\t" + file.dos_path +
            kLineEnd;
  }
  if (night.has_ended()) text += "ended\t" + night.ended + kLineEnd;
  // The last line: a list without it was cut short.
  text += std::string("end\t") + std::to_string(night.files.size()) + kLineEnd;
  return text;
}

std::optional<KeptNight> ParseManifest(std::string_view text) {
  if (text.size() > static_cast<size_t>(kMostListBytes)) return std::nullopt;
  KeptNight night;
  bool heading = false, whole = false;
  std::set<std::string> places, kept_names;
  while (!text.empty()) {
    const size_t end = text.find(kLineEnd);
    if (end == std::string_view::npos || whole || end > kMostListLine) return std::nullopt;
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
      if (night.files.size() == kMostNightFiles || !ParseFile(fields, file)) return std::nullopt;
      // Each file once, each kept file of one of them.
      if (!places.insert(qp::AsciiUpper(file.dos_path)).second) return std::nullopt;
      if (!file.kept_name.empty() && !kept_names.insert(qp::AsciiUpper(file.kept_name)).second) return std::nullopt;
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
  std::optional<std::string> text = ReadBounded(FileIn(directory, kNightList), kMostListBytes);
  if (!text) return std::nullopt;
  return ParseManifest(*text);
}

void WriteManifest(std::string_view directory, const KeptNight& night) {
  qp::ReplacementFile list(FileIn(directory, kNightList));
  list.file().Write(ManifestText(night));
  list.Commit();
}

namespace {

// The list as long as it can grow when the night's end is written: every
// file's end state in its widest form, and the line of the end.
std::string WidestEndedList(const KeptNight& night) {
  KeptNight widest = night;
  widest.ended = std::string(17, '0');
  for (KeptFile& file : widest.files) {
    file.after = FileState{.exists = true,
                           .device = UINT64_MAX,
                           .inode = UINT64_MAX,
                           .size = INT64_MAX,
                           .mtime_ns = INT64_MAX,
                           .ctime_ns = INT64_MAX,
                           .checksum = UINT64_MAX};
  }
  return ManifestText(widest);
}

// Whether a reader takes the list: no line longer, and no more files, than
// it reads.
bool Readable(const KeptNight& night, std::string_view text) {
  if (night.files.size() > kMostNightFiles || text.size() > static_cast<size_t>(kMostListBytes)) return false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find(kLineEnd, at);
    if (end - at > kMostListLine) return false;
    at = end + 2;
  }
  return true;
}

}  // namespace

void ReserveEndRoom(std::string_view directory, const KeptNight& night) {
  const std::string room_name = FileIn(directory, kEndRoom);
  const std::string widest = WidestEndedList(night);
  // A night its list could not hold is not kept.
  if (!Readable(night, widest)) qp::ThrowDos(qp::kAccessDenied, "keep", qp::FullDosPath(room_name));
  qp::DosFile room = qp::DosFile::CreateFresh(room_name);
  // Written out, not only sized: a file of holes would take its room only
  // when the end is written into it.
  const std::string zeros(widest.size(), '\0');
  room.Write(zeros);
  room.Sync();
  room.Close();
}

void WriteEndedManifest(std::string_view directory, const KeptNight& night) {
  const std::string room_name = FileIn(directory, kEndRoom);
  struct stat status {};
  if (!EntryStatus(room_name, status) || !S_ISREG(status.st_mode)) return WriteManifest(directory, night);
  const std::string text = ManifestText(night);
  qp::DosFile room = qp::DosFile::Open(room_name, qp::OpenMode::kWrite);
  room.Write(text);
  room.Truncate(static_cast<int64_t>(text.size()));
  room.Sync();
  room.Close();
  qp::RenameFile(room_name, FileIn(directory, kNightList));
  qp::SyncDirectoryOf(FileIn(directory, kNightList));
}

FileState StateOf(std::string_view dos_path) {
  struct stat status {};
  if (!EntryStatus(dos_path, status)) return {};
  FileState state;
  state.exists = true;
  state.device = static_cast<uint64_t>(status.st_dev);
  state.inode = static_cast<uint64_t>(status.st_ino);
  state.size = static_cast<int64_t>(status.st_size);
  state.mtime_ns = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  state.ctime_ns = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  state.links = static_cast<uint64_t>(status.st_nlink);
  return state;
}

FileState EndStateOf(std::string_view dos_path, bool with_checksum) {
  FileState state = StateOf(dos_path);
  if (state.exists && (with_checksum || state.WholeSecondStamps())) {
    state.checksum = ChecksumOfFile(dos_path);
    // Read between two looks: a write in between would give bytes the
    // state does not describe.
    const FileState again = StateOf(dos_path);
    if (!SameFields(state, again)) state.checksum.reset();
  }
  return state;
}

bool StillAsRecorded(const FileState& recorded, std::string_view dos_path) {
  const FileState now = StateOf(dos_path);
  if (!SameFields(recorded, now)) return false;
  return !recorded.exists || !recorded.checksum || ChecksumOfFile(dos_path) == *recorded.checksum;
}

std::vector<std::string> NightDirectories() {
  std::set<std::string> directories;
  directories.insert(UpperDirectoryOf(qp::FullDosPath(kStatusFile)));
  auto file = qc::RecordFile<StatusRecord>::Open(kStatusFile, qp::OpenMode::kRead);
  const StatusRecord record = file.Read(0);
  file.Close();
  for (const StatusDirectory& directory : kStatusDirectories) {
    const PathText& path = record.*directory.field;
    if (path.str().empty()) continue;
    try {
      directories.insert(qp::AsciiUpper(qp::FullDosPath(path.str())));
    } catch (const std::exception&) {  // a path on no drive holds none of the night's files
    }
  }
  return {directories.begin(), directories.end()};
}

void NoteNightBefore(const KeptNight& night, ExpectedStates& expected) {
  for (const KeptFile& file : night.files) {
    const std::string key = qp::AsciiUpper(file.dos_path);
    auto it = std::find_if(expected.begin(), expected.end(), [&](const auto& entry) { return entry.first == key; });
    if (it == expected.end()) {
      expected.emplace_back(key, file.before);
    } else {
      it->second = file.before;
    }
  }
}

namespace {

// The names of a night outside the directories a night writes in. The list
// is a file of the board's tree that anyone who can write there may edit; a
// name outside these directories is never one of the night's, and the undo
// would otherwise erase or replace it.
std::vector<std::string> NamesOutside(const KeptNight& night, const std::vector<std::string>& directories) {
  std::vector<std::string> names{night.current_log};  // where the undo writes its line
  for (const KeptFile& file : night.files) names.push_back(file.dos_path);
  std::vector<std::string> outside;
  for (const std::string& name : names) {
    if (!std::binary_search(directories.begin(), directories.end(), UpperDirectoryOf(name))) {
      outside.push_back(name);
    }
  }
  return outside;
}

std::vector<std::string> ChangedFrom(const KeptNight& night, const ExpectedStates* expected) {
  std::vector<std::string> changed;
  for (const KeptFile& file : night.files) {
    bool same = false;
    const std::string key = qp::AsciiUpper(file.dos_path);
    auto it = expected == nullptr ? ExpectedStates::const_iterator{}
                                  : std::find_if(expected->begin(), expected->end(),
                                                 [&](const auto& entry) { return entry.first == key; });
    if (expected != nullptr && it != expected->end()) {
      same = SameFields(file.after, it->second);
    } else {
      same = StillAsRecorded(file.after, file.dos_path);
    }
    if (!same) changed.push_back(file.dos_path);
  }
  return changed;
}

}  // namespace

NightJudgement JudgeKeptNight(std::string_view directory, const std::vector<std::string>& night_directories,
                              const ExpectedStates* expected) {
  NightJudgement judgement;
  judgement.night = ReadManifest(directory);
  if (!judgement.night) return judgement;
  const KeptNight& night = *judgement.night;
  judgement.outside = NamesOutside(night, night_directories);
  if (!judgement.outside.empty()) return judgement;
  judgement.lost = LostKeptFiles(night, directory);
  if (!judgement.lost.empty()) return judgement;
  judgement.undo_under_way = expected == nullptr && qp::EntryPresent(FileIn(directory, kUndoMarker));
  if (judgement.undo_under_way) {
    // The files it has put back no longer match the night's end: the next
    // --undo goes on without asking again.
    judgement.undo = NightJudgement::Undo::kFinishes;
    return judgement;
  }
  if (night.has_ended()) judgement.changed = ChangedFrom(night, expected);
  judgement.undo = night.has_ended() && judgement.changed.empty() ? NightJudgement::Undo::kYes
                                                                  : NightJudgement::Undo::kForce;
  return judgement;
}

std::vector<std::string> LostKeptFiles(const KeptNight& night, std::string_view directory) {
  std::vector<std::string> lost;
  for (const KeptFile& file : night.files) {
    if (file.kept_as != KeptAs::kNothing && !KeptFileWhole(file, directory)) lost.push_back(file.dos_path);
  }
  return lost;
}

std::vector<std::string> ChangedSinceNight(const KeptNight& night) { return ChangedFrom(night, nullptr); }

void WriteUndoMarker(std::string_view directory, const std::vector<std::string>& carried) {
  std::string text = std::string(kMarkerHeading) + kLineEnd;
  for (const std::string& name : carried) text += "carry\t" + name + kLineEnd;
  text += "end\t" + std::to_string(carried.size()) + kLineEnd;
  qp::ReplacementFile marker(FileIn(directory, kUndoMarker));
  marker.file().Write(text);
  marker.Commit();
}

std::vector<std::string> ReadUndoMarker(std::string_view directory) {
  std::optional<std::string> text = ReadBounded(FileIn(directory, kUndoMarker), kMostMarkerBytes);
  std::vector<std::string> carried;
  if (!text) return carried;
  std::string_view rest = *text;
  bool heading = false;
  while (!rest.empty()) {
    const size_t end = rest.find(kLineEnd);
    if (end == std::string_view::npos) return {};
    const std::vector<std::string_view> fields = Fields(rest.substr(0, end));
    rest.remove_prefix(end + 2);
    if (!heading) {
      if (fields.size() != 1 || fields[0] != kMarkerHeading) return {};
      heading = true;
    } else if (fields.size() == 2 && fields[0] == "carry") {
      carried.emplace_back(fields[1]);
    } else if (fields.size() == 2 && fields[0] == "end") {
      size_t count = 0;
      if (!ParseNumber(fields[1], count) || count != carried.size() || !rest.empty()) return {};
      return carried;
    } else {
      return {};
    }
  }
  return {};
}

}  // namespace qs
