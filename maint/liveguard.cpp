#include "maint/liveguard.h"

#include <set>
#include <vector>

#include "maint/screen.h"

namespace qm {
namespace {

struct GuardNotes {
  Screen* screen = nullptr;
  std::set<std::string> said;  // the reasons already said this run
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

void BeginNightGuard(Screen& screen) {
  Notes().screen = &screen;
  Notes().said.clear();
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
