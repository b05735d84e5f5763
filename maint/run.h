#pragma once
// One maintenance run: a fixed sequence of steps over its context
// (maint/runcontext.h).

#include <string>
#include <vector>

#include "maint/output.h"
#include "maint/runcontext.h"
#include "maint/screen.h"
#include "platform/boardlock.h"

namespace qm {

inline constexpr int kExitNoStatus = 254;
// Another run holds the board's lock; this one changed nothing.
inline constexpr int kExitBoardBusy = 253;
// The file in the home directory whose advisory lock a run holds throughout.
inline constexpr const char* kRunLockName = qp::kBoardLockName;

// What the options ask of a run besides the node and its switch.
struct NightOptions {
  int keep_nights = 0;  // --keep N
  bool undo = false;    // --undo: no night, the newest kept one taken back
  bool force = false;   // --force, with --undo
};

// The whole run for the command-line arguments (the node and its switch).
// Returns the exit code; failures the steps do not handle throw qp::DosError.
int RunDuskwork(const std::vector<std::string>& args, Screen& screen, OutputUnit& output,
                const NightOptions& options = {});

}  // namespace qm
