#pragma once
// The night beside running nodes. A node's emulator keeps a host file open
// exactly while the node has it open, so before the night reads a file that
// it will replace or rewrite, it takes a write lease on it (platform/lease.h):
// refused, a node is in the file now; broken, a node has opened it since and
// waits for the night to let go, which the night does at its next record or
// step. Where the host gives no lease (another user's file without
// CAP_LEASE, a file system without leases), the night looks for processes
// holding the file open instead, and says once a run that it could not guard.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfile.h"
#include "platform/lease.h"
#include "store/keptnights.h"
#include "store/status.h"

namespace qm {

struct RunContext;
class Screen;

// Starts the guard of a run: the notes of what could not be guarded go to
// this screen, each once; `status_as_read` is STATUS.DAT as the night read
// it, against which ReplaceStatusBesideNodes tells what nodes changed.
void BeginNightGuard(Screen& screen, const qs::StatusRecord& status_as_read);
// Ends it: no later note goes to that screen.
void EndNightGuard();
// The guard of one run, begun and ended with the scope.
struct NightGuardScope {
  NightGuardScope(Screen& screen, const qs::StatusRecord& status_as_read) { BeginNightGuard(screen, status_as_read); }
  ~NightGuardScope() { EndNightGuard(); }
  NightGuardScope(const NightGuardScope&) = delete;
  NightGuardScope& operator=(const NightGuardScope&) = delete;
};

// Replaces STATUS.DAT with the night's record and what nodes changed in the
// file since the night read it (qs::KeepNodeChanges), read again under a
// lease just before. A node that has the file open is waited for, holding
// nothing; one that opens it before the new record is in place waits at
// most until the night lets go: the night then reads the file again and
// starts over. One that opened it between the last look and the rename works
// on the old record, which the night holds open: once the node is done, its
// changes are added to the new record the same way.
void ReplaceStatusBesideNodes(const qs::StatusRecord& ours);

// The guard over one open file of the board.
class NodeGuard {
 public:
  // Takes the guard over the open file: false when a node has it open now
  // (the guard then holds nothing). Reads and writes of the file must go
  // through `file` from here on: a second open by the night breaks the lease.
  // `table`: a reading of the process table to share with other guards
  // taken at the same moment, where no lease can be had.
  bool Take(qp::DosFile& file, std::optional<qp::OpenFileTable>* table = nullptr);
  // True once a node has opened the file since Take. Asks no system call
  // while no lease break was signalled, so it may be asked at every record.
  bool NodeCameIn();
  // The last look before the night's change takes the file's place: as
  // NodeCameIn, and, where no lease could be had, the process table asked
  // again.
  bool NodeInNow(std::optional<qp::OpenFileTable>* table = nullptr);
  // Gives the file up: a node waiting in its open goes on.
  void LetGo();

 private:
  qp::FileLease lease_;
  std::string host_path_;
  bool by_table_ = false;  // no lease: the process table is asked instead
};

// Rewrites a file of fixed-size records in place, block by block, each
// record from `first` on through `apply`, beside nodes that write records of
// it themselves (USER.LST). The file is leased while the night works on it;
// a node that opens it makes the night let go at the next block and take it
// up again once the node is done. Each record that a node wrote after the
// night had written it is read again and given `apply` once more, so that
// it keeps the node's change and gets the night's too. Flushed at the end.
void RewriteRecordsBesideNodes(std::string_view dos_name, size_t record_size, int64_t first, int64_t per_block,
                               const std::function<void(void* record)>& apply);

// Starts a text log afresh with `heading` (the callers log), keeping the
// lines that nodes added to it since the night began (they follow the
// heading): read and replaced under a lease, and a line that a node added to
// the old file at the last moment is added to the new one. `size_at_start`:
// the log's size when the night began (-1: there was none).
// `mode_of`: where given, the file whose mode, owner and group the new log
// takes (the log it follows), else the old log's.
void StartLogBesideNodes(std::string_view dos_name, const std::string& heading, int64_t size_at_start,
                         std::string_view mode_of = {});

// The size of the callers log when the night began (BeginNightGuard), -1
// when there was none.
int64_t CallersLogSizeAtStart();

// The size of a file now, -1 when it is not there.
int64_t SizeOrNone(std::string_view dos_name);

// The files of a kept night that another program (a node's emulator) holds
// open now, one line each naming the file and the program, for an undo
// that must not put files back under a node.
std::vector<std::string> NightFilesHeldOpen(const qs::KeptNight& night);

// The guard over a base's pair, .BRD and .MIX, which a node opens together.
struct PairGuard {
  NodeGuard brd;
  NodeGuard mix;

  // False when a node has either file open now (nothing is held then).
  bool Take(qp::DosFile& brd_file, qp::DosFile& mix_file) {
    std::optional<qp::OpenFileTable> table;
    if (brd.Take(brd_file, &table) && mix.Take(mix_file, &table)) return true;
    LetGo();
    return false;
  }
  bool NodeCameIn() { return brd.NodeCameIn() || mix.NodeCameIn(); }
  bool NodeInNow() {
    std::optional<qp::OpenFileTable> table;
    return brd.NodeInNow(&table) || mix.NodeInNow(&table);
  }
  void LetGo() {
    brd.LetGo();
    mix.LetGo();
  }
};

}  // namespace qm
