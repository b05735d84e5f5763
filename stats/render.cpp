#include "stats/render.h"

#include <algorithm>
#include <cstdio>

#include "common/json.h"
#include "platform/colours.h"
#include "platform/cp437.h"
#include "stats/numbers.h"

namespace qst {
namespace {

using qc::JsonString;

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kBars = "\x1b[36m";

// Eight heights of a bar, lowest first; a zero day is a blank and a
// negative one a minus sign, so that neither passes for a small count.
const char* const kUnicodeLevels[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
const char* const kAsciiLevels[] = {".", ",", ":", ";", "=", "+", "*", "#"};

std::string Utf8(const std::string& cp437) { return qp::Utf8OfCp437(cp437); }

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Padded(std::string text, size_t width, bool right) {
  // Width in characters: the texts padded here are ASCII or one glyph a byte.
  if (text.size() >= width) return text;
  std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

// The columns a line takes on a terminal: colour sequences take none, and
// every character of the UTF-8 text (the bars and frames too) takes one.
size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      while (i < text.size() && text[i] != 'm') ++i;
      continue;
    }
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

// A line of words broken at spaces to fit the terminal's 80 columns, the
// lines after the first indented: a word is never cut in two by the
// terminal's own wrap. A word longer than a line stands alone on its own.
constexpr size_t kTextColumns = 80;
std::string Wrapped(const std::string& line, size_t indent) {
  if (Columns(line) <= kTextColumns) return line + "\n";
  // The line's own indent stays; the words start after it.
  size_t at = std::min(line.find_first_not_of(' '), line.size());
  std::string out, current = line.substr(0, at);
  while (at <= line.size()) {
    size_t space = line.find(' ', at);
    if (space == std::string::npos) space = line.size();
    const std::string word = line.substr(at, space - at);
    const bool starts = current.find_first_not_of(' ') == std::string::npos;
    if (!starts && Columns(current) + 1 + Columns(word) > kTextColumns) {
      out += current + "\n";
      current = std::string(indent, ' ') + word;
    } else {
      current += (starts ? "" : " ") + word;
    }
    at = space + 1;
  }
  return out + current + "\n";
}

std::string BarOf(int64_t value, int64_t highest, bool ascii) {
  if (value == 0) return " ";
  if (value < 0) return "-";
  int64_t level = highest <= 0 ? 7 : (value * 8 + highest - 1) / highest - 1;
  level = std::clamp<int64_t>(level, 0, 7);
  return ascii ? kAsciiLevels[level] : kUnicodeLevels[level];
}

// The newest kLastDays records, oldest first.
std::vector<const Day*> LastDaysOldestFirst(const HistoryFigures& history) {
  std::vector<const Day*> days;
  for (const Day& day : history.recent) {
    if (day.record < HistoryFigures::kLastDays) days.push_back(&day);
  }
  std::reverse(days.begin(), days.end());
  return days;
}

std::string BusiestText(const Span& span) {
  if (!span.busiest) return "none, no day had a call";
  return Utf8(DateShown(span.busiest->text, span.busiest->date)) + " with " +
         Counted(span.busiest->counts[kCalls], "call", "calls");
}

void AppendSummary(const HistoryFigures& history, TextStyle style, std::string& out) {
  out += Wrapped(qp::Painted("History", kBold, style.colour) + ": " + HistoryText(history), 2);
  if (history.all.days == 0) return;
  out += "\n";
  // The last 30 days and all time; one pair of columns when they are the
  // same days. Each column as wide as its widest figure, so that large
  // kilobyte counts never run into their neighbours.
  std::vector<const Span*> spans = {&history.last, &history.all};
  if (history.last.days == history.all.days) spans.erase(spans.begin());
  const size_t columns = spans.size() * 2;
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> width(columns);
  for (size_t k = 0; k < columns; ++k) width[k] = k % 2 ? 9 : 7;
  for (int c = 0; c < kCounterCount; ++c) {
    rows.emplace_back();
    for (const Span* span : spans) {
      rows.back().push_back(std::to_string(span->totals[c]));
      rows.back().push_back(Fixed(span->Average(c), 1));
    }
    for (size_t k = 0; k < columns; ++k) width[k] = std::max(width[k], rows.back()[k].size() + 2);
  }
  // Past the terminal's 80 columns the figures keep one space between them, not two.
  size_t line_width = 22;
  for (size_t k = 0; k < columns; ++k) line_width += width[k];
  for (size_t k = 0; k < columns && line_width > kTextColumns; ++k) {
    size_t widest = 0;
    for (const auto& row : rows) widest = std::max(widest, row[k].size());
    if (width[k] > widest + 1 && width[k] > (k % 2 ? 9u : 7u)) {
      --width[k];
      --line_width;
    }
  }
  std::string heads = Padded("", 22, false), subheads = Padded("", 22, false);
  for (size_t s = 0; s < spans.size(); ++s) {
    const std::string what = spans[s] == &history.last ? "last " : "all ";
    heads += Padded(what + Counted(spans[s]->days, "day", "days"), width[2 * s] + width[2 * s + 1], true);
    subheads += Padded("total", width[2 * s], true) + Padded("per day", width[2 * s + 1], true);
  }
  out += heads + "\n" + subheads + "\n";
  for (int c = 0; c < kCounterCount; ++c) {
    out += Padded(NameOf(c).title, 22, false);
    for (size_t k = 0; k < columns; ++k) out += Padded(rows[static_cast<size_t>(c)][k], width[k], true);
    out += "\n";
  }
  std::string busiest = "Busiest day (most calls): ";
  if (spans.size() == 2) busiest += "last " + Counted(history.last.days, "day", "days") + " " + BusiestText(history.last) + "; ";
  out += "\n" + Wrapped(busiest + "all time " + BusiestText(history.all), 2);
}

void AppendBars(const HistoryFigures& history, TextStyle style, std::string& out) {
  std::vector<const Day*> days = LastDaysOldestFirst(history);
  if (days.empty()) return;
  out += "\n" + qp::Painted("Last " + Counted(static_cast<int64_t>(days.size()), "day", "days"), kBold, style.colour) +
         ", oldest to newest, " +
         Utf8(DateShown(days.front()->text, days.front()->date)) + " to " +
         Utf8(DateShown(days.back()->text, days.back()->date)) + ":\n";
  for (int c = 0; c < kCounterCount; ++c) {
    int64_t lowest = 0, highest = 0;
    for (const Day* day : days) {
      lowest = std::min(lowest, day->counts[c]);
      highest = std::max(highest, day->counts[c]);
    }
    if (lowest == 0 && highest == 0) {
      out += Padded(NameOf(c).title, 22, false) + "no " + NameOf(c).noun + " in " +
             TheseDays(static_cast<int64_t>(days.size())) + "\n";
      continue;
    }
    std::string bars;
    for (const Day* day : days) bars += BarOf(day->counts[c], highest, style.ascii);
    const std::string chart = Padded(NameOf(c).title, 22, false) + (style.ascii ? "|" : "│") +
                              qp::Painted(bars, kBars, style.colour) + (style.ascii ? "|" : "│");
    std::string line = chart + " highest " + std::to_string(highest);
    if (lowest < 0) {
      const std::string low = "lowest " + std::to_string(lowest);
      // Past the terminal's width the lowest goes under the highest.
      line += Columns(line) + 2 + low.size() <= kTextColumns ? ", " + low : ",\n" + std::string(Columns(chart) + 1, ' ') + low;
    }
    out += line + "\n";
  }
}

void AppendUsers(const UserFigures& users, TextStyle style, std::string& out) {
  out += "\n" + qp::Painted("Users", kBold, style.colour) + ": ";
  if (!users.readable) {
    out += "USER.LST could not be read\n";
    return;
  }
  out += Counted(users.users, "user", "users") + "\n";
  for (size_t level = 0; level < users.by_level.size(); ++level) {
    if (users.by_level[level] == 0) continue;
    out += "  security level " + Padded(std::to_string(level), 3, true) + ": " + std::to_string(users.by_level[level]) +
           "\n";
  }
}

std::string BaseName(const BaseFigures& base) {
  std::string text = base.label + " " + Utf8(base.stem);
  if (!base.title.empty()) text += " (" + Utf8(base.title) + ")";
  return text;
}

void AppendBases(const std::vector<BaseFigures>& bases, TextStyle style, std::string& out) {
  out += "\n" + qp::Painted("Message bases", kBold, style.colour) + ":\n";
  for (const BaseFigures& base : bases) {
    std::string line = "  " + BaseName(base) + ": ";
    if (base.present) {
      line += Counted(base.messages, "message", "messages") + ", " + Counted(base.bytes, "byte", "bytes");
      if (base.reclaims) line += ", the next pack reclaims " + Counted(*base.reclaims, "byte", "bytes");
      if (!base.note.empty()) line += "; ";
    }
    out += Wrapped(line + Utf8(base.note), 4);
  }
}

std::string JsonDate(const std::optional<CalendarDate>& date) { return date ? "\"" + IsoText(*date) + "\"" : "null"; }

std::string JsonCounts(const Counts& counts) {
  std::string out = "{";
  for (int c = 0; c < kCounterCount; ++c) {
    out += std::string(c ? ", " : "") + "\"" + NameOf(c).key + "\": " + std::to_string(counts[c]);
  }
  return out + "}";
}

std::string JsonDay(const Day& day) {
  return "{\"record\": " + std::to_string(day.record) + ", \"stored\": " + JsonString(day.text) +
         ", \"date\": " + JsonDate(day.date) + ", \"counters\": " + JsonCounts(day.counts) + "}";
}

std::string JsonSpan(const Span& span) {
  std::string averages = "{";
  for (int c = 0; c < kCounterCount; ++c) {
    averages += std::string(c ? ", " : "") + "\"" + NameOf(c).key + "\": " + Fixed(span.Average(c), 2);
  }
  return "{\"days\": " + std::to_string(span.days) + ",\n   \"totals\": " + JsonCounts(span.totals) +
         ",\n   \"averages\": " + averages + "},\n   \"busiest\": " + (span.busiest ? JsonDay(*span.busiest) : "null") +
         "}";
}

std::string JsonHistory(const HistoryFigures& history) {
  std::string out = "{\"records\": " + std::to_string(history.records) +
                    ", \"days\": " + std::to_string(history.all.days) +
                    ", \"installer_records\": " + std::to_string(history.installer_records) +
                    ", \"undated\": " + std::to_string(history.undated.days) +
                    ", \"partial_bytes\": " + std::to_string(history.partial_bytes) +
                    ",\n  \"last_30\": " + JsonSpan(history.last) + ",\n  \"all_time\": " + JsonSpan(history.all) +
                    ",\n  \"recent\": [";
  for (size_t i = 0; i < history.recent.size(); ++i) {
    out += std::string(i ? ",\n   " : "\n   ") + JsonDay(history.recent[i]);
  }
  out += "],\n  \"periods\": [";
  std::vector<Period> periods = HistoryPeriods(history);
  for (size_t i = 0; i < periods.size(); ++i) {
    out += std::string(i ? ",\n   " : "\n   ") + "{\"period\": " + JsonString(periods[i].label) +
           ", \"days\": " + std::to_string(periods[i].days) + ", \"totals\": " + JsonCounts(periods[i].totals) + "}";
  }
  return out + "]}";
}

std::string JsonUsers(const UserFigures& users) {
  if (!users.readable) return "null";
  std::string out = "{\"users\": " + std::to_string(users.users) + ", \"by_level\": {";
  bool first = true;
  for (size_t level = 0; level < users.by_level.size(); ++level) {
    if (users.by_level[level] == 0) continue;
    out += std::string(first ? "" : ", ") + "\"" + std::to_string(level) + "\": " + std::to_string(users.by_level[level]);
    first = false;
  }
  return out + "}}";
}

std::string JsonBase(const BaseFigures& base) {
  return "{\"label\": " + JsonString(base.label) + ", \"base_name\": " + JsonString(base.stem) +
         ", \"title\": " + JsonString(base.title) + ", \"present\": " + (base.present ? "true" : "false") +
         ", \"messages\": " + std::to_string(base.messages) + ", \"bytes\": " + std::to_string(base.bytes) +
         ", \"pack_reclaims_bytes\": " + (base.reclaims ? std::to_string(*base.reclaims) : "null") +
         ", \"note\": " + JsonString(base.note) + "}";
}

}  // namespace

std::string HistoryText(const HistoryFigures& history) {
  std::string out = history.all.days == 0 ? std::string("no closed day yet")
                                          : Counted(history.all.days, "closed day", "closed days") + " in ZLOG.DAT";
  const uint32_t undated = history.undated.days;
  if (undated == history.all.days && undated) {
    out += undated == 1 ? ", without a readable date" : ", none of them with a readable date";
  } else if (undated) {
    out += ", " + Grouped(undated) + " of them without a readable date";
  }
  if (history.partial_bytes) out += ", and a cut record of " + Counted(history.partial_bytes, "byte", "bytes") + " at its end";
  if (history.installer_records) {
    out += std::string(history.all.days == 0 ? ": ZLOG.DAT holds only " : "; it also holds ") +
           (history.installer_records == 2 ? "the installer's two starting records" : "one of the installer's starting records") +
           ", which are no days";
  }
  return out;
}

RunState LastRunState(const BoardFigures& figures) {
  RunState state;
  if (figures.last_run.empty()) {
    state.kind = RunState::kNever;
    state.text = "never: STATUS.DAT records no full run yet";
    return state;
  }
  if (!figures.last_run_date || !figures.today) {
    state.kind = RunState::kNotADate;
    state.text = Utf8(DateShown(figures.last_run, figures.last_run_date)) + ": quarnell-check tells more";
    return state;
  }
  const std::string date = IsoText(*figures.last_run_date);
  state.days_ago = DaysSinceEpoch(*figures.today) - DaysSinceEpoch(*figures.last_run_date);
  // The installer stamps its own date: on that day no night has run, and
  // the history holds no day of the board yet.
  const bool no_day_closed = figures.history && figures.history->all.days == 0;
  if (state.days_ago == 0) {
    state.kind = RunState::kToday;
    // A run on the installation's own day closes no day: the first day
    // closes at the first night after it, whether one ran today or not.
    state.text = date + (no_day_closed ? ", today, with no day closed yet: the first day closes at the first night's "
                                         "run after today"
                                       : ", today: the nightly run is done");
  } else if (state.days_ago == 1) {
    state.kind = RunState::kYesterday;
    state.text = date + ", yesterday: tonight's run is still to come";
  } else if (state.days_ago > 1) {
    state.kind = RunState::kMissed;
    state.text = date + ", " + Grouped(state.days_ago) +
                 " days ago: nightly runs were missed; the nightly run's own output (its cron mail or journal) "
                 "says why";
  } else {
    state.kind = RunState::kFuture;
    state.text = date + ", after today's date: the clock or STATUS.DAT is wrong";
  }
  state.ok = state.kind == RunState::kToday || state.kind == RunState::kYesterday;
  return state;
}

std::string DateShown(const std::string& text, const std::optional<CalendarDate>& date) {
  if (date) return IsoText(*date);
  if (text.empty()) return "(no date)";
  return "\"" + text + "\" (not a date)";
}

std::vector<Period> HistoryPeriods(const HistoryFigures& history) {
  std::vector<Period> periods;
  if (auto range = history.MonthRange()) {
    const bool by_month = range->second - range->first < kMonthsShown;
    for (int m = range->first; m <= range->second; ++m) {
      const Bucket& month = history.months[static_cast<size_t>(m)];
      const int year = kFirstYear + m / 12;
      char label[16];
      if (by_month) {
        std::snprintf(label, sizeof label, "%04d-%02d", year, m % 12 + 1);
      } else {
        std::snprintf(label, sizeof label, "%04d", year);
      }
      if (by_month || m == range->first || m % 12 == 0) periods.push_back(Period{label, 0, {}});
      periods.back().days += month.days;
      for (int c = 0; c < kCounterCount; ++c) periods.back().totals[c] += month.totals[c];
    }
  }
  if (history.undated.days) periods.push_back(Period{"without a date", history.undated.days, history.undated.totals});
  return periods;
}

std::string RenderText(const BoardFigures& figures, TextStyle style) {
  std::string head = qp::Painted("quarnell-stats", kBold, style.colour) + ": " + Utf8(figures.home);
  if (!figures.system_name.empty()) head += ", " + Utf8(figures.system_name);
  std::string out = Wrapped(head, 2) + Wrapped("Last night's run: " + LastRunState(figures).text, 2);
  for (const std::string& problem : figures.problems) {
    out += Wrapped(qp::Painted("PROBLEM ", kBold, style.colour) + Utf8(problem), 2);
  }
  if (figures.history) {
    out += "\n";
    AppendSummary(*figures.history, style, out);
    AppendBars(*figures.history, style, out);
  }
  AppendUsers(figures.users, style, out);
  AppendBases(figures.bases, style, out);
  return out;
}

std::string RenderJson(const BoardFigures& figures) {
  static const char* const kRunStateKeys[] = {"today", "yesterday", "missed", "future", "never", "not_a_date"};
  const RunState run = LastRunState(figures);
  std::string out = "{\"home\": " + JsonString(figures.home) + ", \"system_name\": " + JsonString(figures.system_name) +
                    ",\n \"last_run\": {\"stored\": " + JsonString(figures.last_run) +
                    ", \"date\": " + JsonDate(figures.last_run_date) + ", \"today\": " + JsonDate(figures.today) +
                    ", \"state\": \"" + kRunStateKeys[run.kind] + "\", \"ok\": " + (run.ok ? "true" : "false") +
                    "},\n \"problems\": [";
  for (size_t i = 0; i < figures.problems.size(); ++i) out += (i ? ", " : "") + JsonString(figures.problems[i]);
  out += "],\n \"history\": " + (figures.history ? JsonHistory(*figures.history) : std::string("null"));
  out += ",\n \"users\": " + JsonUsers(figures.users) + ",\n \"bases\": [";
  for (size_t i = 0; i < figures.bases.size(); ++i) {
    out += std::string(i ? ",\n  " : "\n  ") + JsonBase(figures.bases[i]);
  }
  out += "],\n \"pack_reclaims_bytes\": " +
         (figures.pack_reclaims ? std::to_string(*figures.pack_reclaims) : std::string("null"));
  return out + "}\n";
}

}  // namespace qst
