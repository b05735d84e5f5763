#include "check/historycheck.h"

#include <string>

#include "check/filefindings.h"
#include "store/dayhistory.h"

namespace qk {
namespace {

constexpr int64_t kDaySize = sizeof(qs::DayStatsRecord);

std::string DateOf(const qs::DayStatsRecord& day) {
  return day.StatsDate.size() ? day.StatsDate.str() : std::string("(no date)");
}

}  // namespace

Item CheckHistory(std::string_view gfiles_path) {
  Item item;
  auto file = OpenItemFile(std::string(gfiles_path) + qs::kHistoryFile, "history", item);
  if (!file) return item;
  uint32_t days = WholeRecords(file->Size(), kDaySize, item.name, item);
  CheckRewritable(item.name, item, "at the start of a night that rolls the day over, before it changes anything");
  item.Fact("days", days);
  item.summary = std::to_string(days) + " days held";
  if (days == 0) return item;
  qs::DayStatsRecord newest, oldest;
  file->Seek(0);
  file->ReadExact(&newest, sizeof newest);
  file->Seek(static_cast<int64_t>(days - 1) * kDaySize);
  file->ReadExact(&oldest, sizeof oldest);
  item.Fact("newest", newest.StatsDate.str());
  item.Fact("oldest", oldest.StatsDate.str());
  item.summary += ", newest " + DateOf(newest) + ", oldest " + DateOf(oldest);
  return item;
}

}  // namespace qk
