#include "maint/liveguard.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "maint/screen.h"
#include "platform/doserror.h"
#include "platform/dospath.h"

namespace qm {
namespace {

struct GuardNotes {
  Screen* screen = nullptr;
  std::set<std::string> said;  // the reasons already said this run
  qs::StatusRecord status_as_read{};
  int64_t callers_log_size = -1;
};

GuardNotes& Notes() {
  static GuardNotes notes;
  return notes;
}

void SayCannotGuard(const std::string& dos_name, int error_number) {
  GuardNotes& notes = Notes();
  const std::string why = qp::WhyNoLease(error_number);
  if (!notes.said.insert(why).second || notes.screen == nullptr) return;
  notes.screen->Line("Nodes cannot be guarded against in " + dos_name + " (" + why +
                     "); looking for programs that hold the files open instead");
}

// Without leases the process table is asked instead; a pair's two files
// share one reading of it (the table is read once, not once a file).
bool HeldByAnother(const std::string& host_path, std::optional<qp::OpenFileTable>* shared) {
  std::optional<qp::OpenFileTable> own;
  std::optional<qp::OpenFileTable>& table = shared != nullptr ? *shared : own;
  if (!table) table = qp::OpenFileTable::Read();
  return table->HolderOf(host_path).has_value();
}

}  // namespace

void BeginNightGuard(Screen& screen, const qs::StatusRecord& status_as_read) {
  Notes().screen = &screen;
  Notes().said.clear();
  Notes().status_as_read = status_as_read;
  // The rollover's callers log, USER.LOG in GFILES. Only noted: a log that
  // cannot be asked is for the steps to report, in their order.
  Notes().callers_log_size = -1;
  try {
    Notes().callers_log_size = SizeOrNone(status_as_read.GfilesPath.str() + "user.log");
  } catch (const qp::DosError&) {
  }
}

void EndNightGuard() {
  Notes().screen = nullptr;
  Notes().callers_log_size = -1;
}

int64_t CallersLogSizeAtStart() { return Notes().callers_log_size; }

bool NodeGuard::Take(qp::DosFile& file, std::optional<qp::OpenFileTable>* table) {
  LetGo();
  host_path_ = file.host_name();
  qp::FileLease lease = qp::FileLease::Take(file);
  switch (lease.outcome()) {
    case qp::FileLease::Outcome::kHeld:
      lease_ = std::move(lease);
      by_table_ = false;
      return true;
    case qp::FileLease::Outcome::kRefused:
      return false;
    case qp::FileLease::Outcome::kUnavailable:
    case qp::FileLease::Outcome::kNone:
      break;
  }
  SayCannotGuard(file.dos_name(), lease.error_number());
  by_table_ = true;
  return !HeldByAnother(host_path_, table);
}

bool NodeGuard::NodeCameIn() { return lease_.held() && lease_.Broken(); }

bool NodeGuard::NodeInNow(std::optional<qp::OpenFileTable>* table) {
  if (by_table_) return HeldByAnother(host_path_, table);
  return NodeCameIn();
}

void NodeGuard::LetGo() {
  lease_.Release();
  by_table_ = false;
}

}  // namespace qm

namespace qm {
namespace {

// A node in a shared record keeps it for moments: the night waits for it in
// short steps, holding nothing, and after this many goes on without the
// guard rather than not at all.
constexpr int kTries = 40;
constexpr auto kPause = std::chrono::milliseconds(50);

void Pause() { std::this_thread::sleep_for(kPause); }

qs::StatusRecord ReadRecord(qp::DosFile& file) {
  qs::StatusRecord record;
  file.Seek(0);
  file.ReadExact(&record, sizeof record);
  return record;
}

// Waits, holding nothing, until no node has the open file open any more.
void WaitUntilAlone(qp::DosFile& file) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    NodeGuard alone;
    if (alone.Take(file)) return;
    Pause();
  }
}

// One guarded replacement of STATUS.DAT with the record `make` makes from
// what the file holds now. Returns the old record as a node left it when the
// node opened it at the last moment (the night holds it open), else nothing.
struct StatusRound {
  bool done = false;
  std::optional<qs::StatusRecord> left_behind;
  qs::StatusRecord read{};  // what the file held when the round read it
};

StatusRound ReplaceStatusOnce(const std::function<qs::StatusRecord(const qs::StatusRecord&)>& make,
                              bool guarded) {
  StatusRound round;
  qp::DosFile file = qp::DosFile::Open(qs::kStatusFile, qp::OpenMode::kReadWrite);
  NodeGuard guard;
  if (guarded && !guard.Take(file)) return round;
  round.read = ReadRecord(file);
  const qs::StatusRecord record = make(round.read);
  {
    qp::ReplacementFile replacement(qs::kStatusFile);
    replacement.file().Write(&record, sizeof record);
    if (guard.NodeCameIn()) return round;  // the replacement goes, the node goes on
    replacement.Commit();
  }
  round.done = true;
  if (!guard.NodeInNow()) return round;
  guard.LetGo();
  WaitUntilAlone(file);
  round.left_behind = ReadRecord(file);
  return round;
}

}  // namespace

void ReplaceStatusBesideNodes(const qs::StatusRecord& ours) {
  const qs::StatusRecord as_read = Notes().status_as_read;
  std::function<qs::StatusRecord(const qs::StatusRecord&)> make = [&](const qs::StatusRecord& now) {
    return qs::KeepNodeChanges(as_read, now, ours);
  };
  for (int attempt = 0;; ++attempt) {
    const StatusRound round = ReplaceStatusOnce(make, attempt < kTries);
    if (!round.done) {
      Pause();
      continue;
    }
    if (!round.left_behind) return;
    // What the node changed in the old record goes onto the new one, as the
    // file holds it then.
    const qs::StatusRecord before_node = round.read, by_node = *round.left_behind;
    make = [before_node, by_node](const qs::StatusRecord& now) {
      return qs::KeepNodeChanges(before_node, by_node, now);
    };
  }
}

}  // namespace qm

namespace qm {
namespace {

// Opens the file and takes the guard, waiting for a node in it, holding
// nothing meanwhile; after the tries it goes on without the guard.
qp::DosFile OpenGuarded(std::string_view dos_name, qp::OpenMode mode, NodeGuard& guard) {
  for (int attempt = 0;; ++attempt) {
    qp::DosFile file = qp::DosFile::Open(dos_name, mode);
    if (attempt >= kTries || guard.Take(file)) return file;
    file.Close();
    Pause();
  }
}

}  // namespace

void RewriteRecordsBesideNodes(std::string_view dos_name, size_t record_size, int64_t first, int64_t per_block,
                               const std::function<void(void* record)>& apply) {
  NodeGuard guard;
  qp::DosFile file = OpenGuarded(dos_name, qp::OpenMode::kReadWrite, guard);
  const int64_t count = file.Size() / static_cast<int64_t>(record_size);
  // What the night wrote, to tell the records that a node wrote since.
  std::string written(static_cast<size_t>(std::max<int64_t>(count - first, 0)) * record_size, '\0');
  bool node_came = false;
  auto take_up_again = [&] {
    // The node is in the file: let go at once, and go on once it is done.
    node_came = true;
    guard.LetGo();
    file.Close();
    file = OpenGuarded(dos_name, qp::OpenMode::kReadWrite, guard);
  };
  for (int64_t at = first; at < count;) {
    if (guard.NodeCameIn()) take_up_again();
    const int64_t n = std::min(per_block, count - at);
    char* block = written.data() + static_cast<size_t>(at - first) * record_size;
    const size_t bytes = static_cast<size_t>(n) * record_size;
    file.Seek(at * static_cast<int64_t>(record_size));
    file.ReadExact(block, bytes);
    for (int64_t k = 0; k < n; ++k) apply(block + static_cast<size_t>(k) * record_size);
    file.Seek(at * static_cast<int64_t>(record_size));
    file.Write(block, bytes);
    at += n;
  }
  // The pass again for what nodes wrote over the night's records, until a
  // pass goes by without a node (each is short: it reads, and writes only
  // what a node touched).
  std::string now(written.size(), '\0');
  for (int pass = 0; node_came && pass < kTries; ++pass) {
    if (guard.NodeCameIn()) take_up_again();
    node_came = false;
    file.Seek(first * static_cast<int64_t>(record_size));
    file.ReadExact(now.data(), now.size());
    for (size_t offset = 0; offset < now.size(); offset += record_size) {
      if (now.compare(offset, record_size, written, offset, record_size) == 0) continue;
      apply(now.data() + offset);
      written.replace(offset, record_size, now, offset, record_size);
      file.Seek(first * static_cast<int64_t>(record_size) + static_cast<int64_t>(offset));
      file.Write(now.data() + offset, record_size);
    }
    node_came = guard.NodeCameIn();
  }
  file.Sync();
  guard.LetGo();
  file.Close();
}

int64_t SizeOrNone(std::string_view dos_name) {
  try {
    qp::DosFile file = qp::DosFile::Open(dos_name, qp::OpenMode::kRead);
    const int64_t size = file.Size();
    file.Close();
    return size;
  } catch (const qp::DosError& error) {
    if (error.code() != qp::kFileNotFound) throw;
  }
  return -1;
}

namespace {

// The bytes of an open file from `from` to its end.
std::string TailOf(qp::DosFile& file, int64_t from) {
  const int64_t size = file.Size();
  std::string tail;
  if (from < 0 || size <= from) return tail;
  tail.resize(static_cast<size_t>(size - from));
  file.Seek(from);
  file.ReadExact(tail.data(), tail.size());
  return tail;
}

}  // namespace

void StartLogBesideNodes(std::string_view dos_name, const std::string& heading, int64_t size_at_start,
                         std::string_view mode_of) {
  for (int attempt = 0;; ++attempt) {
    std::optional<qp::DosFile> old;
    NodeGuard guard;
    if (size_at_start >= 0 && SizeOrNone(dos_name) >= 0) {
      old.emplace(qp::DosFile::Open(dos_name, qp::OpenMode::kRead));
      if (attempt < kTries && !guard.Take(*old)) {
        Pause();
        continue;
      }
    }
    const std::string added = old ? TailOf(*old, size_at_start) : std::string();
    {
      qp::ReplacementFile log(dos_name);
      if (!mode_of.empty()) qp::AdoptModeAndOwner(log.file(), mode_of);
      log.file().Write(heading + added);
      if (guard.NodeCameIn()) {
        Pause();
        continue;
      }
      log.Commit();
    }
    if (!old || !guard.NodeInNow()) return;
    // The node writes to the old log, which the night holds open: what it
    // adds there follows on the new one.
    const int64_t read_to = size_at_start + static_cast<int64_t>(added.size());
    guard.LetGo();
    WaitUntilAlone(*old);
    const std::string late = TailOf(*old, read_to);
    if (late.empty()) return;
    qp::DosFile log = qp::DosFile::OpenAppend(dos_name);
    log.Write(late);
    log.Close();
    return;
  }
}

}  // namespace qm

namespace qm {

std::vector<std::string> NightFilesHeldOpen(const qs::KeptNight& night) {
  std::vector<std::string> hosts, dos_names;
  for (const qs::KeptFile& file : night.files) {
    try {
      hosts.push_back(qp::HostPath(file.dos_path, qp::Lookup::kExisting, "open"));
      dos_names.push_back(file.dos_path);
    } catch (const qp::DosError&) {  // not there now: no one holds it
    }
  }
  std::vector<std::string> lines;
  for (const qp::FileHolder& holder : qp::HoldersOf(hosts)) {
    for (size_t i = 0; i < hosts.size(); ++i) {
      if (hosts[i] != holder.host_path) continue;
      lines.push_back(dos_names[i] + " is open in " + holder.command + " (process " + std::to_string(holder.pid) +
                      "): a node is at work; undo the night when the nodes are idle.");
    }
  }
  return lines;
}

}  // namespace qm
