#pragma once
// Packing the message bases: the private mail base and every board.

#include <string>
#include <vector>

#include "maint/runcontext.h"
#include "maint/screen.h"
#include "store/msgbase.h"

namespace qm {

struct PackPaths {
  std::string msgs_path;    // MsgsPath of the system record, used as a prefix
  std::string gfiles_path;  // GfilesPath, for boards.dat
  std::string sysop_log;    // the node's current sysop log (TrapPath + "s" + node + "op.log")
};

// Packs the bases in their order (qs::BasesThePackTakes) and appends the
// packing note to the sysop log.
void PackListedBases(const std::vector<qs::ListedBase>& bases, const PackPaths& paths, Screen& screen);
// The same, with the bases read from BOARDS.DAT now.
void PackAllBases(const PackPaths& paths, Screen& screen);

// Completes the replacement of each base that a crash interrupted between its
// work files and its renames (qs::BasesWithMarkers). Every full run does this
// before its packing step, whether or not it packs.
void FinishInterruptedPacks(const std::vector<qs::ListedBase>& bases, const PackPaths& paths);
// The same, with the markers looked up now.
void FinishInterruptedPacks(const PackPaths& paths);

// The night's packing step over the run's context, as its plans list the
// bases: the interrupted packs finished, then, when the run packs, every base
// packed. What it proves first is the packing plan's (store/nightplan.cpp).
void PackMessageBases(RunContext& ctx);

}  // namespace qm
