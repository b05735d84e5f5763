#pragma once
// The figures as people, scripts and browsers read them.

#include <string>

#include "stats/board.h"

namespace qst {

struct TextStyle {
  bool colour = false;  // terminal escapes
  bool ascii = false;   // bars drawn with ASCII characters only
};

// The summary of the last 30 closed days and of all time, a bar line per
// counter, the users by security level and the bases. UTF-8.
std::string RenderText(const BoardFigures& figures, TextStyle style);

// The same figures as one JSON object (documented in quarnell-stats(1)).
std::string RenderJson(const BoardFigures& figures);

// One self-contained page: no script, no external file, the charts as
// inline SVG, each with a table of the same numbers.
std::string RenderHtml(const BoardFigures& figures);

// How a day's date is shown: "2024-03-04", "(no date)" for an empty text,
// the stored text and "(not a date)" for anything else. CP437.
std::string DateShown(const std::string& text, const std::optional<CalendarDate>& date);

// The last full run (STATUS.DAT's LastRunDate) against today's date: done
// today, or yesterday with tonight's still to come, is as it should be.
struct RunState {
  enum Kind { kToday, kYesterday, kMissed, kFuture, kNever, kNotADate } kind = kNever;
  bool ok = false;
  int64_t days_ago = 0;  // for kMissed and kFuture (negative)
  std::string text;      // "2005-03-04, today: the nightly run is done" (UTF-8)
};
RunState LastRunState(const BoardFigures& figures);

// What ZLOG.DAT holds, in one sentence without its full stop: "3,500
// closed days, 2 of them without a readable date; it also holds the
// installer's two starting records, which are no days" (UTF-8).
std::string HistoryText(const HistoryFigures& history);

// The views of the whole history: one entry a month when the dated days
// span at most kMonthsShown months, else one a year; the days without a
// readable date last, when there are any.
struct Period {
  std::string label;  // "2024-03", "1999", "without a date"
  uint32_t days = 0;
  Counts totals{};
};
constexpr int kMonthsShown = 120;
std::vector<Period> HistoryPeriods(const HistoryFigures& history);

}  // namespace qst
