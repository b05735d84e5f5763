#pragma once
// The day history as figures: ZLOG.DAT read once from its newest record to
// its oldest, summed as it goes. What is kept does not grow with the
// history: the newest kRecentDays records, and per-month sums over the
// century the two-digit years can name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/dayhistory.h"

namespace qst {

// The counters that are reported, in the order of the record.
enum Counter : int {
  kActiveMinutes,
  kCalls,
  kNewUsers,
  kPublicMessages,
  kPrivateMessages,
  kFeedbackMessages,
  kCriticalErrors,
  kFilesUploaded,
  kFilesDownloaded,
  kUploadKilobytes,
  kDownloadKilobytes,
  kCounterCount
};

struct CounterName {
  const char* key;    // for JSON and HTML ids: "active_minutes"
  const char* title;  // for people: "Minutes active"
  const char* noun;   // what is counted: "minutes active", "calls"
  bool kilobytes = false;
};
const CounterName& NameOf(int counter);

using Counts = std::array<int64_t, kCounterCount>;
Counts CountsOf(const qs::DayStatsRecord& day);

// The board writes two-digit years. They are read in the century that
// starts with the board's day-number epoch: 85 to 99 are 1985 to 1999,
// 00 to 84 are 2000 to 2084.
constexpr int kFirstYear = 1985;
constexpr int kYearsInWindow = 100;

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const CalendarDate&) const = default;
};

// A MM/DD/YY text that names a real day, with its four-digit year; nothing
// for an empty text or any other form ("13/01/90", "1/2/03", "00/00/00").
std::optional<CalendarDate> ParseDateText(std::string_view text);
// "2024-03-04"
std::string IsoText(const CalendarDate& date);

// One closed day as it is shown.
struct Day {
  uint32_t record = 0;          // its record number in ZLOG.DAT (0 is the newest)
  std::string text;             // StatsDate as stored (CP437)
  std::optional<CalendarDate> date;
  Counts counts{};
};

// Totals over a run of days, with the busiest (most calls; the newest of
// equals; none when no day had a call).
struct Span {
  uint32_t days = 0;
  Counts totals{};
  std::optional<Day> busiest;
  void Add(const Day& day);
  // The total divided by the days (0 with no day).
  double Average(int counter) const;
};

// Sums of the days of one month, or of the days whose date cannot be read.
struct Bucket {
  uint32_t days = 0;
  Counts totals{};
};

struct HistoryFigures {
  static constexpr uint32_t kRecentDays = 365;
  static constexpr uint32_t kLastDays = 30;

  uint32_t records = 0;       // whole records in the file
  // The records a fresh installation wrote, at the file's old end: counted
  // in `records` and nowhere else.
  uint32_t installer_records = 0;
  int64_t partial_bytes = 0;  // a cut record at the end: not counted
  std::vector<Day> recent;    // the newest kRecentDays records, newest first
  Span last;                  // the newest kLastDays records
  Span all;
  std::array<Bucket, kYearsInWindow * 12> months{};  // from January 1985
  Bucket undated;             // empty or malformed dates
  uint32_t dated = 0;

  void Add(const qs::DayStatsRecord& record);
  // The first and last month with a dated day, as indexes into months.
  std::optional<std::pair<int, int>> MonthRange() const;
};

// The installer's starting records, recognised as quarnell-check does.
using qs::InstallerRecordsAtEnd;

// Reads GFILES's ZLOG.DAT through a fixed buffer. Errors are DosErrors.
HistoryFigures ReadHistory(std::string_view dos_path);

}  // namespace qst
