#pragma once
// The state of one maintenance run, which every step of the night works
// over: the system record as read, what the command line asked for, the
// night's plans, the day's report and the screen. Each step is one function
// over it, called from the run's fixed sequence (maint/run.cpp).

#include <string_view>
#include <vector>

#include "maint/output.h"
#include "maint/screen.h"
#include "store/dayhistory.h"
#include "store/nightplan.h"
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
  // What each step of this night changes, planned once from the fields
  // above before the proof (store/nightplan.h): proven, kept and carried out.
  std::vector<qs::StepPlan> plans{};
  Screen& screen;
  OutputUnit& output;
};

// Proves that the file can be replaced: it is not read-only, it opens for
// writing (so it is neither immutable nor append-only), and its
// temporary name can be created and removed beside it. Nothing else changes.
// The night's proof (maint/proof.h) proves the files that the plans name so.
void ProveReplaceable(std::string_view target_dos_path);

}  // namespace qm
