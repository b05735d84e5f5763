#pragma once
// The node's sysop logs in the TRAP directory: the current log is closed with
// the day's report and becomes numbered log 1, the older ones shift up, and a
// fresh current log starts with a heading.

#include <cstdint>
#include <string>
#include <string_view>

#include "maint/runcontext.h"
#include "store/dayhistory.h"

namespace qm {

// value * 100 / total to one decimal, halves away from zero, right-aligned in
// five characters, then "%". "  0.0%" when either is 0.
std::string PercentText(int32_t value, int32_t total);

// TrapPath + "s" + node + "op.log", or with the number before ".log".
std::string CurrentLogName(std::string_view trap_path, char node);
std::string NumberedLogName(std::string_view trap_path, char node, int number);

// The report lines appended to the closed log, each ending in CR LF.
std::string DailyReport(const qs::DayStatsRecord& day);
// The seven heading lines of a new current log.
std::string LogHeading(std::string_view date_text, char node);

void UpdateSysopLogs(RunContext& ctx);

}  // namespace qm
