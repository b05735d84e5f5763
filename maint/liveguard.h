#pragma once
// The night beside running nodes. A node's emulator keeps a host file open
// exactly while the node has it open, so before the night reads a file that
// it will replace or rewrite, it takes a write lease on it (platform/lease.h):
// refused, a node is in the file now; broken, a node has opened it since and
// waits for the night to let go, which the night does at its next record or
// step. Where the host gives no lease (another user's file without
// CAP_LEASE, a file system without leases), the night looks for processes
// holding the file open instead, and says once a run that it could not guard.

#include <string>

#include "platform/dosfile.h"
#include "platform/lease.h"
#include "store/status.h"

namespace qm {

struct RunContext;
class Screen;

// Starts the guard of a run: the notes of what could not be guarded go to
// this screen, each once; `status_as_read` is STATUS.DAT as the night read
// it, against which ReplaceStatusBesideNodes tells what nodes changed.
void BeginNightGuard(Screen& screen, const qs::StatusRecord& status_as_read);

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
  bool Take(qp::DosFile& file);
  // True once a node has opened the file since Take. Asks no system call
  // while no lease break was signalled, so it may be asked at every record.
  bool NodeCameIn();
  // The last look before the night's change takes the file's place: as
  // NodeCameIn, and, where no lease could be had, the process table asked
  // again.
  bool NodeInNow();
  // Gives the file up: a node waiting in its open goes on.
  void LetGo();

 private:
  qp::FileLease lease_;
  std::string host_path_;
  bool by_table_ = false;  // no lease: the process table is asked instead
};

// The guard over a base's pair, .BRD and .MIX, which a node opens together.
struct PairGuard {
  NodeGuard brd;
  NodeGuard mix;

  // False when a node has either file open now (nothing is held then).
  bool Take(qp::DosFile& brd_file, qp::DosFile& mix_file) {
    if (brd.Take(brd_file) && mix.Take(mix_file)) return true;
    LetGo();
    return false;
  }
  bool NodeCameIn() { return brd.NodeCameIn() || mix.NodeCameIn(); }
  bool NodeInNow() { return brd.NodeInNow() || mix.NodeInNow(); }
  void LetGo() {
    brd.LetGo();
    mix.LetGo();
  }
};

}  // namespace qm
