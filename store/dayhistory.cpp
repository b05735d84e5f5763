#include "store/dayhistory.h"

#include <cstring>

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

void ClearDayCounters(DayStatsRecord& day) {
  static_assert(offsetof(DayStatsRecord, AuxCounters) + 36 == sizeof(DayStatsRecord));
  std::memset(reinterpret_cast<uint8_t*>(&day) + offsetof(DayStatsRecord, AuxCounters), 0, 36);
}

DefaultDayHistory BuildDefaultDayHistory() {
  DefaultDayHistory history;
  DayStatsRecord first = qc::ZeroRecord<DayStatsRecord>();
  first.StatsDate = "08/18/89";
  history.records[0] = first;
  // The second record keeps the date's characters behind a zero length:
  // the board's own installer left it that way and reads it as no date.
  first.StatsDate.length = 0;
  history.records[1] = first;
  return history;
}

void WriteDefaultDayHistory() {
  const DefaultDayHistory history = BuildDefaultDayHistory();
  WriteWholeFile(kHistoryFile, history.records[0], history.records[1]);
}

}  // namespace qs
