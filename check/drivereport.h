#pragma once
// The drive map at the top of the report: each letter, its host directory
// and where the mapping was given, and what the emulator makes of it.

#include <optional>

#include "check/report.h"
#include "store/status.h"

namespace qk {

// Fills the map, its source and the notes of `report` from the map of this
// run. `record` (when whole) names the directories the night writes in.
void DescribeDrives(Report& report, const std::optional<qs::StatusRecord>& record);

}  // namespace qk
