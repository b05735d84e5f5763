#pragma once
// One maintenance run: a fixed sequence of steps over this context.

#include <string>
#include <string_view>
#include <vector>

#include "maint/output.h"
#include "maint/screen.h"
#include "store/dayhistory.h"
#include "store/status.h"

namespace qm {

struct RunContext {
  qs::StatusRecord status{};      // read once, written back whole by a full run
  char node_char = 0;             // the first character of the node argument, upper case
  bool packing = false;           // a second argument starting with P
  bool full_run = false;          // two arguments, or node character '1'
  qs::DayStatsRecord day_buffer{};  // the report's copy of TodayStats, then the closed day
  int keep_nights = 0;            // --keep N: the last N nights can be undone; 0 keeps none
  bool night_kept = false;        // the keep step has kept this night (keep.h)
  Screen& screen;
  OutputUnit& output;
};

inline constexpr int kExitNoStatus = 254;
// Another run holds the board's lock; this one changed nothing.
inline constexpr int kExitBoardBusy = 253;
// The file in the home directory whose advisory lock a run holds throughout.
inline constexpr char kRunLockName[] = "DUSKWORK.LCK";
// The system record, in the home directory.
inline constexpr char kStatusFileName[] = "status.dat";

// What the options ask of a run besides the node and its switch.
struct NightOptions {
  int keep_nights = 0;  // --keep N
  bool undo = false;    // --undo: no night, the newest kept one taken back
  bool force = false;   // --force, with --undo
};

// Proves that the file can be replaced: it is not read-only, it opens for
// writing (so it is neither immutable nor append-only), and its
// temporary name can be created and removed beside it. Nothing else changes.
void ProveReplaceable(std::string_view target_dos_path);

// The whole run for the command-line arguments (without the program name).
// Returns the exit code; failures the steps do not handle throw qp::DosError.
int RunDuskwork(const std::vector<std::string>& args, Screen& screen, OutputUnit& output,
                const NightOptions& options = {});

}  // namespace qm
