#include "check/historycheck.h"

#include <string>

#include "check/filefindings.h"
#include "platform/doserror.h"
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
  const uint32_t records = WholeRecords(file->Size(), kDaySize, item.name, item);
  CheckRewritable(item.name, item, "at the start of a night that rolls the day over, before it changes anything");
  // The installer's starting records at the old end are no days of the board.
  uint32_t installer = 0;
  try {
    installer = qs::InstallerRecordsAtEndOf(*file, records);
  } catch (const qp::DosError& error) {
    item.Problem(item.name, -1, "could not be read to the end: " + qp::DosErrorReason(error.code()));
    return item;
  }
  const uint32_t days = records - installer;
  item.Fact("days", days);
  item.Fact("installer_records", installer);
  const std::string starting = installer == 2 ? "the installer's two starting records" : "one of the installer's starting records";
  if (days == 0) {
    item.summary = records == 0 ? "no day closed yet" : "no day closed yet: it holds only " + starting + ", which are no days";
    return item;
  }
  item.summary = std::to_string(days) + (days == 1 ? " day held" : " days held");
  qs::DayStatsRecord newest, oldest;
  file->Seek(0);
  file->ReadExact(&newest, sizeof newest);
  file->Seek(static_cast<int64_t>(days - 1) * kDaySize);
  file->ReadExact(&oldest, sizeof oldest);
  item.Fact("newest", newest.StatsDate.str());
  item.Fact("oldest", oldest.StatsDate.str());
  item.summary += ", newest " + DateOf(newest) + ", oldest " + DateOf(oldest);
  if (installer) item.summary += "; it also holds " + starting + ", which are no days";
  return item;
}

}  // namespace qk
