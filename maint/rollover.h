#pragma once
// The daily rollover: fresh time for every user, the closed day pushed onto
// the day history, a new callers log, and cleared day counters.

#include <string_view>

#include "maint/runcontext.h"
#include "store/users.h"

namespace qm {

// The three per-day fields of one user for a new day; every other byte stays.
void GiveUserTime(qs::UserRecord& user, const qs::StatusRecord& status);

// Stops with the DOS error of the first file the rollover could not write,
// before anything is changed.
void ProveRolloverCanFinish(const RunContext& ctx);

void DailyRollover(RunContext& ctx);

}  // namespace qm
