#include "stats/history.h"

#include <algorithm>
#include <cstdio>

#include "common/daynumber.h"
#include "platform/dosfile.h"

namespace qst {
namespace {

constexpr CounterName kNames[kCounterCount] = {
    {"active_minutes", "Minutes active", "minutes active"},
    {"calls", "Calls", "calls"},
    {"new_users", "New users", "new users"},
    {"public_messages", "Public messages", "public messages"},
    {"private_messages", "Private messages", "private messages"},
    {"feedback_messages", "Feedback messages", "feedback messages"},
    {"critical_errors", "Critical errors", "critical errors"},
    {"files_uploaded", "Files uploaded", "files uploaded"},
    {"files_downloaded", "Files downloaded", "files downloaded"},
    {"upload_kilobytes", "Kilobytes uploaded", "kilobytes uploaded", true},
    {"download_kilobytes", "Kilobytes downloaded", "kilobytes downloaded", true},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int TwoDigitValue(std::string_view text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

int MonthIndex(const CalendarDate& date) { return (date.year - kFirstYear) * 12 + date.month - 1; }

}  // namespace

const CounterName& NameOf(int counter) { return kNames[counter]; }

Counts CountsOf(const qs::DayStatsRecord& day) {
  return {day.ActiveMinutes.get(),    day.Calls.get(),           day.NewUsers.get(),
          day.PublicMessages.get(),   day.PrivateMessages.get(), day.FeedbackMessages.get(),
          day.CriticalErrors.get(),   day.FilesUploaded.get(),   day.FilesDownloaded.get(),
          day.UploadKilobytes.get(),  day.DownloadKilobytes.get()};
}

std::optional<CalendarDate> ParseDateText(std::string_view text) {
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return std::nullopt;
  for (size_t at : {0u, 1u, 3u, 4u, 6u, 7u}) {
    if (!IsDigit(text[at])) return std::nullopt;
  }
  CalendarDate date;
  date.month = TwoDigitValue(text, 0);
  date.day = TwoDigitValue(text, 3);
  int yy = TwoDigitValue(text, 6);
  date.year = yy >= kFirstYear % 100 ? 1900 + yy : 2000 + yy;
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > qc::DaysInMonth(date.month, static_cast<int16_t>(date.year))) return std::nullopt;
  return date;
}

std::string IsoText(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

void Span::Add(const Day& day) {
  ++days;
  for (int c = 0; c < kCounterCount; ++c) totals[c] += day.counts[c];
  // Records come newest first, so only a strictly busier day replaces one;
  // a day without a call is nobody's busiest.
  if (day.counts[kCalls] > 0 && (!busiest || day.counts[kCalls] > busiest->counts[kCalls])) busiest = day;
}

double Span::Average(int counter) const {
  return days == 0 ? 0.0 : static_cast<double>(totals[counter]) / days;
}

void HistoryFigures::Add(const qs::DayStatsRecord& record) {
  Day day;
  day.record = records++;
  day.text = record.StatsDate.str();
  day.date = ParseDateText(day.text);
  day.counts = CountsOf(record);
  all.Add(day);
  if (day.record < kLastDays) last.Add(day);
  Bucket& bucket = day.date ? months[static_cast<size_t>(MonthIndex(*day.date))] : undated;
  if (day.date) ++dated;
  ++bucket.days;
  for (int c = 0; c < kCounterCount; ++c) bucket.totals[c] += day.counts[c];
  if (day.record < kRecentDays) recent.push_back(std::move(day));
}

std::optional<std::pair<int, int>> HistoryFigures::MonthRange() const {
  int first = -1, last_month = -1;
  for (int m = 0; m < static_cast<int>(months.size()); ++m) {
    if (months[static_cast<size_t>(m)].days == 0) continue;
    if (first < 0) first = m;
    last_month = m;
  }
  if (first < 0) return std::nullopt;
  return std::make_pair(first, last_month);
}

HistoryFigures ReadHistory(std::string_view dos_path) {
  HistoryFigures figures;
  qp::DosFile file = qp::DosFile::Open(dos_path, qp::OpenMode::kRead);
  const int64_t size = file.Size();
  const int64_t whole = size / static_cast<int64_t>(sizeof(qs::DayStatsRecord));
  figures.partial_bytes = size - whole * static_cast<int64_t>(sizeof(qs::DayStatsRecord));
  figures.installer_records = qs::InstallerRecordsAtEndOf(file, whole);
  const int64_t days = whole - figures.installer_records;
  qp::BufferedReader reader(file);
  reader.Seek(0);
  for (int64_t i = 0; i < days; ++i) {
    qs::DayStatsRecord record;
    reader.ReadExact(&record, sizeof record);
    figures.Add(record);
  }
  figures.records = static_cast<uint32_t>(whole);
  return figures;
}

}  // namespace qst
