#pragma once
// Packing the message bases: the private mail base and every board.

#include <string>

#include "maint/runcontext.h"
#include "maint/screen.h"

namespace qm {

struct PackPaths {
  std::string msgs_path;    // MsgsPath of the system record, used as a prefix
  std::string gfiles_path;  // GfilesPath, for boards.dat
  std::string sysop_log;    // the node's current sysop log (TrapPath + "s" + node + "op.log")
};

// Proves, changing nothing, that the pack will not stop at a base: BOARDS.DAT
// reads, and each base whose .BRD opens has an index that opens for writing
// and no entry under its work-file names that could not be removed.
void ProveBasesCanBePacked(const PackPaths& paths);
// Packs every base and appends the packing note to the sysop log.
void PackAllBases(const PackPaths& paths, Screen& screen);

// Completes the replacement of any base that a crash interrupted between its
// work files and its renames. Every full run calls this before its packing
// step, whether or not it packs.
void FinishInterruptedPacks(const PackPaths& paths);

// The night's packing step over the run's context: the interrupted packs
// finished, then, when the run packs, every base packed.
void PackMessageBases(RunContext& ctx);
// Its proof before the run's first change, when the run packs: a name can be
// created and removed in the directory of the bases, where the work files
// go, and ProveBasesCanBePacked.
void ProvePackingCanFinish(const RunContext& ctx);

}  // namespace qm
