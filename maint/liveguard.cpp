#include "maint/liveguard.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "maint/screen.h"

namespace qm {
namespace {

struct GuardNotes {
  Screen* screen = nullptr;
  std::set<std::string> said;  // the reasons already said this run
  qs::StatusRecord status_as_read{};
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

bool HeldByAnother(const std::string& host_path) { return !qp::HoldersOf({host_path}).empty(); }

}  // namespace

void BeginNightGuard(Screen& screen, const qs::StatusRecord& status_as_read) {
  Notes().screen = &screen;
  Notes().said.clear();
  Notes().status_as_read = status_as_read;
}

bool NodeGuard::Take(qp::DosFile& file) {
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
  return !HeldByAnother(host_path_);
}

bool NodeGuard::NodeCameIn() { return lease_.held() && lease_.Broken(); }

bool NodeGuard::NodeInNow() {
  if (by_table_) return HeldByAnother(host_path_);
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
