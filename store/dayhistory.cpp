#include "store/dayhistory.h"

#include <algorithm>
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

uint32_t InstallerRecordsAtEnd(const DayStatsRecord* before_last, const DayStatsRecord& last) {
  const DefaultDayHistory installed = BuildDefaultDayHistory();
  const auto same = [](const DayStatsRecord& a, const DayStatsRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  if (same(last, installed.records[0])) return 1;
  if (!same(last, installed.records[1])) return 0;
  return before_last && same(*before_last, installed.records[0]) ? 2 : 1;
}

uint32_t InstallerRecordsAtEndOf(qp::DosFile& history, int64_t records) {
  if (records <= 0) return 0;
  DayStatsRecord tail[2];
  const int64_t from = std::max<int64_t>(records - 2, 0);
  history.Seek(from * static_cast<int64_t>(sizeof(DayStatsRecord)));
  history.ReadExact(tail, static_cast<size_t>(records - from) * sizeof(DayStatsRecord));
  return records >= 2 ? InstallerRecordsAtEnd(&tail[0], tail[1]) : InstallerRecordsAtEnd(nullptr, tail[0]);
}

void WriteDefaultDayHistory() {
  const DefaultDayHistory history = BuildDefaultDayHistory();
  WriteWholeFile(kHistoryFile, history.records[0], history.records[1]);
}

}  // namespace qs
