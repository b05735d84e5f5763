// The page: plain HTML and CSS with the charts drawn as inline SVG, so that
// it needs nothing beside it, shows without a script and prints. The first
// screen answers how the board is doing; below it each view of the history
// shows the counters side by side, each chart with its numbers one click
// away in a table, for readers that cannot see the chart and for copying.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>

#include "platform/cp437.h"
#include "stats/chart.h"
#include "stats/numbers.h"
#include "stats/render.h"

namespace qst {
namespace {

// The style sheet. Colours come in a light and a dark set; bars keep at
// least 3:1 against the chart in both, and negative bars are hatched and
// outlined as well as coloured. The counters of a view stand side by side
// as far as the width allows; tables open on a click and stay closed in
// print.
constexpr const char* kStyle = R"(
:root { color-scheme: light dark; --bg: #ffffff; --fg: #1b1d21; --muted: #4a4f57; --link: #1a56a0;
  --chart: #f3f5f8; --grid: #c9ced6; --bar: #2f6fb0; --neg: #b3372b; --ok: #1c6b36; --warn: #a3330f;
  --rule: #d5d9df; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #14161a; --fg: #e8eaed; --muted: #b4bac3; --link: #8cc4ff;
    --chart: #1e2228; --grid: #3d444e; --bar: #6fb2f2; --neg: #ff8f80; --ok: #7ddc98; --warn: #ffab8a;
    --rule: #3a4049; }
}
* { box-sizing: border-box; }
html { background: var(--bg); color: var(--fg); }
body { font: 16px/1.45 system-ui, sans-serif; margin: 0 auto; max-width: 78rem; padding: 0 1rem 2rem; }
a { color: var(--link); }
h1 { font-size: 1.6rem; line-height: 1.2; margin: 0.75rem 0 0.1rem; overflow-wrap: anywhere; }
h2 { font-size: 1.25rem; margin: 1.75rem 0 0.5rem; border-bottom: 1px solid var(--rule); break-after: avoid-page; }
h3 { font-size: 1rem; margin: 0; break-after: avoid-page; }
p { margin: 0.35rem 0; }
.sub, .note { color: var(--muted); }
.ok { color: var(--ok); }
.warn, .problem { color: var(--warn); font-weight: 600; }
table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
caption { text-align: left; font-weight: 600; padding: 0.2rem 0; }
th, td { text-align: left; padding: 0.1rem 0.4rem; border-bottom: 1px solid var(--rule); overflow-wrap: break-word; }
td.n, th.n { text-align: right; }
td.n, .change, .day { white-space: nowrap; }
td.said { text-align: right; }
#bases .under { display: none; }
.wide { overflow-x: auto; }
.wide:focus-visible { outline: 2px solid var(--link); }
#glance h2 { margin-top: 0.75rem; }
#glance table { max-width: 44rem; }
#glance th { white-space: nowrap; overflow-wrap: normal; }
.views { display: grid; grid-template-columns: repeat(auto-fill, minmax(21rem, 1fr)); gap: 1rem 1.5rem; }
figure { margin: 0; min-width: 0; break-inside: avoid-page; }
figcaption { font-size: 0.9rem; color: var(--muted); }
figcaption h3 { color: var(--fg); }
svg.chart { display: block; width: 100%; height: auto; background: var(--chart); margin: 0.2rem 0; }
svg.chart rect { fill: var(--bar); }
svg.chart rect.negative { fill: url(#hatch); stroke: var(--neg); stroke-width: 0.8; }
svg.chart line { stroke-width: 0.6; }
svg.chart line.grid { stroke: var(--grid); }
svg.chart line.zero, svg.chart line.mark { stroke: var(--fg); }
svg.chart text { fill: var(--fg); font-size: 10px; }
svg.chart text.value { text-anchor: end; }
svg.chart text.date { text-anchor: middle; }
svg.defs { position: absolute; width: 0; height: 0; }
details { font-size: 0.9rem; }
summary { cursor: pointer; color: var(--link); padding: 0.3rem 0; }
@media (max-width: 30rem) {
  body { padding: 0 0.5rem 1rem; }
  h1 { font-size: 1.35rem; }
  table { font-size: 0.875rem; }
  th, td { padding: 0.1rem 0.2rem; }
  .views { grid-template-columns: 1fr; }
  #bases .title { display: none; }
  #bases .under { display: block; color: var(--muted); }
}
@media print {
  html { background: #fff; color: #000; }
  body { max-width: none; font-size: 10pt; padding: 0; }
  .views { grid-template-columns: 1fr 1fr; gap: 0.4rem 1rem; }
  details { display: none; }
  .wide { overflow: visible; }
  h2 { margin-top: 1rem; }
  .note { break-after: avoid-page; }
  section { break-inside: auto; }
  #glance, #users-section, #bases-section { break-inside: avoid-page; }
}
)";

// A pattern for the negative bars, defined once for every chart.
constexpr const char* kDefs =
    "<svg class=\"defs\" aria-hidden=\"true\" focusable=\"false\"><defs><pattern id=\"hatch\" width=\"3\" "
    "height=\"3\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\"><rect width=\"1.5\" height=\"3\" "
    "style=\"fill: var(--neg)\"/></pattern></defs></svg>\n";

// A date in running text is one word: a browser would break "2027-01-03"
// after a hyphen at the end of a line.
std::string WholeDates(const std::string& html) {
  static const std::regex date(R"(\b(\d{4}-\d{2}(-\d{2})?)\b)");
  return std::regex_replace(html, date, "<span class=\"day\">$1</span>");
}

std::string Utf8(const std::string& cp437) { return qp::Utf8OfCp437(cp437); }
std::string Escaped(const std::string& cp437) { return HtmlEscaped(Utf8(cp437)); }

// A counter's value as a person reads it: kilobytes in a unit, others grouped.
std::string ValueText(int counter, int64_t value) {
  return NameOf(counter).kilobytes ? KilobytesText(value) : Grouped(value);
}
std::string AverageText(int counter, double value) {
  if (NameOf(counter).kilobytes) return KilobytesText(static_cast<int64_t>(value + (value < 0 ? -0.5 : 0.5)));
  return GroupedDecimal(value, 1);
}

// The name as the title holds it: validators and search results count the
// title's characters as written, entities and all, so the name is cut where
// its escaped text would pass `limit`; an ellipsis marks the cut.
std::string EscapedNameWithin(const std::string& utf8, size_t limit) {
  const std::string whole = HtmlEscaped(utf8);
  size_t written = 0;
  for (size_t at = 0; at < whole.size(); ++at) written += (static_cast<unsigned char>(whole[at]) & 0xC0) != 0x80;
  if (written <= limit) return whole;
  std::string out;
  written = 0;
  for (size_t at = 0; at < utf8.size();) {
    size_t next = at + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    const std::string one = HtmlEscaped(utf8.substr(at, next - at));
    const size_t length = one.size() == next - at ? 1 : one.size();  // a character, or an entity's letters
    if (written + length + 1 > limit) break;
    out += one;
    written += length;
    at = next;
  }
  return out + "…";
}

// One row of a chart's table.
struct Row {
  std::string label;  // UTF-8
  int64_t value = 0;
  std::optional<uint32_t> days;
};

// A view of one counter: the bars drawn and the rows of the table.
struct Series {
  std::vector<Bar> bars;
  std::vector<Row> rows;
  std::string bar_unit;  // "day", "week", "month", "year"
};

std::string DayTick(const CalendarDate& date) {
  return std::to_string(date.day) + " " + MonthAbbreviation(date.month);
}

// The newest `count` days, oldest first.
std::vector<const Day*> NewestDays(const HistoryFigures& history, uint32_t count) {
  std::vector<const Day*> days;
  for (auto day = history.recent.rbegin(); day != history.recent.rend(); ++day) {
    if (day->record < count) days.push_back(&*day);
  }
  return days;
}

// The calendar weeks (their Mondays' day numbers) the days fall in, a run
// of days in the same week counted once; a day without a date stays in the
// run of the day before it.
int64_t WeekOf(const Day& day, int64_t previous) {
  return day.date ? DaysSinceEpoch(*day.date) - Weekday(*day.date) : previous;
}

size_t WeekRuns(const std::vector<const Day*>& days) {
  size_t runs = 0;
  int64_t week = INT64_MIN;
  for (const Day* day : days) {
    const int64_t key = WeekOf(*day, week);
    if (runs == 0 || key != week) ++runs;
    week = key;
  }
  return runs;
}

// Dates out of order can make more week runs than bars fit: then each bar
// sums a stretch of seven records.
constexpr size_t kStretch = 7;
bool ByStretches(const std::vector<const Day*>& days) { return days.size() > kMaxBars && WeekRuns(days) > kMaxBars; }

// A bar a day, or where that would be more bars than fit, a bar a
// calendar week (Monday to Sunday); a day without a date joins the week of
// the day before it.
Series DaySeries(const std::vector<const Day*>& days, int counter) {
  Series series;
  for (const Day* day : days) series.rows.push_back(Row{Utf8(DateShown(day->text, day->date)), day->counts[counter], {}});
  if (days.size() <= kMaxBars) {
    series.bar_unit = "day";
    for (const Day* day : days) {
      Bar bar{Utf8(DateShown(day->text, day->date)), day->counts[counter], "", false};
      if (day->date) bar.tick = DayTick(*day->date);
      series.bars.push_back(bar);
    }
    return series;
  }
  if (ByStretches(days)) {
    series.bar_unit = "stretch of 7 days";
    for (size_t i = 0; i < days.size(); ++i) {
      if (i % kStretch == 0) {
        const Day* last = days[std::min(i + kStretch, days.size()) - 1];
        series.bars.push_back(Bar{Utf8(DateShown(days[i]->text, days[i]->date)) + " to " +
                                      Utf8(DateShown(last->text, last->date)),
                                  0, "", false});
      }
      series.bars.back().value += days[i]->counts[counter];
    }
    return series;
  }
  series.bar_unit = "week";
  int64_t week = INT64_MIN;
  int last_month = 0;
  for (const Day* day : days) {
    const int64_t key = WeekOf(*day, week);
    if (series.bars.empty() || key != week) {
      Bar bar;
      if (day->date) {
        const CalendarDate monday = DateOfDays(key);
        bar.label = "week of " + IsoText(monday);
        // A label each quarter, January's naming the year: evenly spaced,
        // and each clear of the next at the chart's width.
        if (monday.month != last_month && monday.month % 3 == 1) {
          bar.major = monday.month == 1;
          bar.tick = bar.major ? std::to_string(monday.year) : MonthAbbreviation(monday.month);
        }
        last_month = monday.month;
      } else {
        bar.label = "days without a date";
      }
      series.bars.push_back(bar);
      week = key;
    }
    series.bars.back().value += day->counts[counter];
  }
  return series;
}

Series PeriodSeries(const std::vector<Period>& periods, int counter) {
  Series series;
  const bool by_year = !periods.empty() && periods.front().label.size() == 4;
  series.bar_unit = by_year ? "year" : "month";
  for (const Period& period : periods) {
    series.rows.push_back(Row{period.label, period.totals[counter], period.days});
    Bar bar{period.label, period.totals[counter], "", false};
    if (period.label.size() == 4) {
      bar.tick = period.label;
    } else if (period.label.size() == 7) {
      const int month = std::atoi(period.label.c_str() + 5);
      bar.major = month == 1;
      if (month == 1) bar.tick = period.label.substr(0, 4);
      if (month == 7) bar.tick = "Jul";
    }
    series.bars.push_back(bar);
  }
  return series;
}

std::string TableOf(const std::string& id, const std::string& first_column, const Series& series, int counter) {
  const bool days = !series.rows.empty() && series.rows.front().days;
  std::string out = "<table id=\"" + id + "\"><thead><tr><th>" + first_column + "</th>" +
                    (days ? "<th class=\"n\">Days</th>" : "") + "<th class=\"n\">" +
                    (NameOf(counter).kilobytes ? "Kilobytes" : "Value") + "</th></tr></thead><tbody>\n";
  for (const Row& row : series.rows) {
    out += "<tr><td>" + HtmlEscaped(row.label) + "</td>" +
           (days ? "<td class=\"n\">" + Grouped(*row.days) + "</td>" : "") + "<td class=\"n\">" + Grouped(row.value) +
           "</td></tr>\n";
  }
  return out + "</tbody></table>";
}

// What a view covers, for the counter's line and the empty case:
// "these 30 days", "the whole history".
struct ViewKind {
  std::string id_suffix;  // "30", "365", "all"
  std::string covered;    // "these 30 days"
  std::string first_column;
};

std::string Figure(const ViewKind& view, const Series& series, int counter) {
  const CounterName& name = NameOf(counter);
  const std::string id = std::string(name.key) + "-" + view.id_suffix;
  std::string out = "<figure id=\"" + id + "-figure\">\n<figcaption><h3>" + name.title + "</h3>";
  const bool nothing = std::all_of(series.rows.begin(), series.rows.end(), [](const Row& r) { return r.value == 0; });
  if (nothing) return out + "<p>No " + name.noun + " in " + view.covered + ".</p></figcaption>\n</figure>\n";
  int64_t total = 0;
  const Bar* busiest = &series.bars.front();
  for (const Bar& bar : series.bars) {
    total += bar.value;
    if (bar.value > busiest->value) busiest = &bar;
  }
  out += ValueText(counter, total) + " in all; most in a " + series.bar_unit + ": " + ValueText(counter, busiest->value) +
         " (" + WholeDates(HtmlEscaped(busiest->label)) + ")</figcaption>\n";
  ChartStyle style;
  style.kilobytes = name.kilobytes;
  style.description = std::string(name.title) + " a " + series.bar_unit + " over " + view.covered + ", " +
                      series.bars.front().label + " to " + series.bars.back().label + "; the table below holds the numbers";
  out += BarChart(series.bars, style) + "\n";
  out += "<details><summary>" + std::string(name.title) + " as a table</summary>" +
         TableOf(id, view.first_column, series, counter) + "</details>\n";
  return out + "</figure>\n";
}

std::string ViewSection(const std::string& id, const std::string& heading, const std::string& note,
                        const ViewKind& view, const std::vector<Series>& series) {
  std::string out = "<section id=\"" + id + "\">\n<h2>" + HtmlEscaped(heading) + "</h2>\n";
  if (!note.empty()) out += "<p class=\"note\">" + HtmlEscaped(note) + "</p>\n";
  out += "<div class=\"views\">\n";
  for (int c = 0; c < kCounterCount; ++c) out += Figure(view, series[static_cast<size_t>(c)], c);
  return out + "</div>\n</section>\n";
}

std::string Direction(int64_t value, double average) {
  const double difference = static_cast<double>(value) - average;
  const double scale = std::max(std::fabs(average), 1.0);
  if (std::fabs(difference) < 0.05 * scale) return "<span aria-hidden=\"true\">= </span>same";
  const std::string arrow = difference > 0 ? "▲ " : "▼ ";
  std::string out = "<span aria-hidden=\"true\">" + arrow + "</span>" + (difference > 0 ? "up" : "down");
  if (average > 0) out += " " + Grouped(static_cast<int64_t>(std::fabs(difference) / average * 100 + 0.5)) + "%";
  return out;
}

int64_t MessagesOf(const std::vector<BaseFigures>& bases) {
  int64_t messages = 0;
  for (const BaseFigures& base : bases) messages += base.present && !base.repeat ? base.messages : 0;
  return messages;
}

std::string Glance(const BoardFigures& figures) {
  std::string out = "<section id=\"glance\">\n<h2>At a glance</h2>\n";
  const RunState run = LastRunState(figures);
  out += "<p id=\"last-run\" class=\"" + std::string(run.ok ? "ok" : "warn") + "\">Last night's run: " +
         WholeDates(HtmlEscaped(run.text)) + ".</p>\n";
  out += "<p id=\"board-counts\">";
  out += figures.users.readable ? "<span id=\"users-count\">" + Counted(figures.users.users, "user", "users") + "</span>"
                                : std::string("<span id=\"users-count\">USER.LST could not be read</span>");
  // Every base the board lists counts, its files written or not yet: a fresh
  // board has its bases before their first message.
  out += ", <span id=\"messages-count\">" + Counted(MessagesOf(figures.bases), "message", "messages") + "</span> in " +
         Counted(static_cast<int64_t>(figures.bases.size()), "message base", "message bases");
  if (figures.history) out += ", " + Counted(figures.history->all.days, "day", "days") + " of history";
  out += ".</p>\n";

  if (figures.history && !figures.history->recent.empty()) {
    const HistoryFigures& history = *figures.history;
    const Day& newest = history.recent.front();
    out += "<table id=\"yesterday\"><caption>The last closed day, " +
           WholeDates(Escaped(DateShown(newest.text, newest.date))) +
           ", against the daily average of the last " + Counted(history.last.days, "day", "days") +
           "</caption><thead><tr><th>Counter</th><th class=\"n\">Last day</th><th class=\"n\">Average</th>"
           "<th class=\"change\">Change</th></tr></thead><tbody>\n";
    for (int c = 0; c < kCounterCount; ++c) {
      const double average = history.last.Average(c);
      out += "<tr><td><a href=\"#" + std::string(NameOf(c).key) + "-30-figure\">" + NameOf(c).title +
             "</a></td><td class=\"n\">" + ValueText(c, newest.counts[c]) + "</td><td class=\"n\">" +
             AverageText(c, average) + "</td><td class=\"change\">" + Direction(newest.counts[c], average) + "</td></tr>\n";
    }
    out += "</tbody></table>\n";
  }

  // The bases the next pack gives back most from, up to three; a base the
  // list names twice gives back what all its packs together do.
  std::vector<std::pair<std::string, int64_t>> reclaiming;
  for (const BaseFigures& base : figures.bases) {
    if (!base.reclaims) continue;
    auto same = std::find_if(reclaiming.begin(), reclaiming.end(), [&](const auto& r) { return r.first == base.stem; });
    if (same == reclaiming.end()) {
      reclaiming.emplace_back(base.stem, *base.reclaims);
    } else {
      same->second += *base.reclaims;
    }
  }
  std::erase_if(reclaiming, [](const auto& r) { return r.second <= 0; });
  std::stable_sort(reclaiming.begin(), reclaiming.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  out += "<p id=\"reclaims\">";
  if (figures.pack_refused) {
    out += "The next pack stops before it changes anything; quarnell-check tells more.";
  } else if (!figures.pack_stops_at.empty()) {
    out += "The next pack stops with a run-time error at " + Escaped(figures.pack_stops_at) +
           "; quarnell-check tells more.";
  } else if (reclaiming.empty()) {
    out += "The next pack has nothing to reclaim.";
  } else {
    out += "The next pack reclaims most from ";
    for (size_t i = 0; i < reclaiming.size() && i < 3; ++i) {
      out += std::string(i ? ", " : "") + Escaped(reclaiming[i].first) + " (" + BytesText(reclaiming[i].second) + ")";
    }
    out += ".";
  }
  return out + "</p>\n</section>\n";
}

std::string Totals(const HistoryFigures& history) {
  std::string sentence = HistoryText(history);
  if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  std::string out = "<section id=\"summary-section\">\n<h2>Totals</h2>\n<p>" + HtmlEscaped(sentence) + ".</p>\n";
  if (history.all.days == 0) return out + "</section>\n";
  // The last 30 days and all time; one pair of columns when they are the same days.
  std::vector<std::pair<std::string, const Span*>> spans = {{"Last ", &history.last}, {"All ", &history.all}};
  if (history.last.days == history.all.days) spans.erase(spans.begin());
  out += "<section class=\"wide\" tabindex=\"0\" aria-label=\"Totals and daily averages\">"
         "<table id=\"summary\"><thead><tr><th>Counter</th>";
  for (const auto& [what, span] : spans) {
    out += "<th class=\"n\">" + what + Counted(span->days, "day", "days") + "</th><th class=\"n\">a day</th>";
  }
  out += "</tr></thead><tbody>\n";
  for (int c = 0; c < kCounterCount; ++c) {
    out += "<tr><td>" + std::string(NameOf(c).title) + "</td>";
    for (const auto& [what, span] : spans) {
      out += "<td class=\"n\">" + Grouped(span->totals[c]) + "</td><td class=\"n\">" +
             GroupedDecimal(span->Average(c), 1) + "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody></table></section>\n";
  for (const auto& [what, span] : spans) {
    out += "<p>Busiest day, " + (span == &history.all ? std::string("all time") : "last " + Counted(span->days, "day", "days")) +
           ": " +
           (span->busiest ? WholeDates(Escaped(DateShown(span->busiest->text, span->busiest->date))) + " with " +
                                Counted(span->busiest->counts[kCalls], "call", "calls")
                          : std::string("none, no day had a call")) +
           ".</p>\n";
  }
  return out + "</section>\n";
}

std::string HistoryViews(const HistoryFigures& history) {
  std::string out;
  const std::vector<const Day*> last = NewestDays(history, HistoryFigures::kLastDays);
  if (last.empty()) return out;
  const auto each = [](auto make) {
    std::vector<Series> series;
    for (int c = 0; c < kCounterCount; ++c) series.push_back(make(c));
    return series;
  };
  const std::string last_days = Counted(static_cast<int64_t>(last.size()), "day", "days");
  out += ViewSection("last-30", "The last " + last_days + ", a bar a day", "",
                     ViewKind{"30", TheseDays(static_cast<int64_t>(last.size())), "Day"}, each([&](int c) { return DaySeries(last, c); }));
  // A longer view is drawn only where it holds days the shorter one lacks.
  const std::vector<const Day*> year = NewestDays(history, HistoryFigures::kRecentDays);
  if (year.size() > last.size()) {
    const std::string year_days = Counted(static_cast<int64_t>(year.size()), "day", "days");
    const bool weekly = year.size() > kMaxBars, stretches = ByStretches(year);
    out += ViewSection("last-365",
                       "The last " + year_days + (stretches ? ", a bar a stretch of 7 days" : weekly ? ", a bar a week" : ", a bar a day"),
                       stretches ? "A bar a day would be too narrow to see, and the dates are out of order, so each bar "
                                   "sums seven records in the file's order; the tables list every day."
                       : weekly  ? "A bar a day would be too narrow to see, so each bar sums a calendar week, Monday "
                                   "to Sunday; the tables list every day."
                                 : "",
                       ViewKind{"365", TheseDays(static_cast<int64_t>(year.size())), "Day"}, each([&](int c) { return DaySeries(year, c); }));
  }
  if (history.all.days > year.size()) {
    const std::vector<Period> periods = HistoryPeriods(history);
    const bool by_year = !periods.empty() && periods.front().label.size() == 4;
    std::string note = by_year ? "More than ten years: each bar sums a year." : "";
    if (history.undated.days) {
      note += std::string(note.empty() ? "" : " ") + "The last bar sums the " +
              Counted(history.undated.days, "day", "days") + " without a readable date.";
    }
    out += ViewSection("whole-history", std::string("The whole history, a bar a ") + (by_year ? "year" : "month"), note,
                       ViewKind{"all", "the whole history", by_year ? "Year" : "Month"},
                       each([&](int c) { return PeriodSeries(periods, c); }));
  }
  return out;
}

std::string UsersSection(const UserFigures& users) {
  std::string out = "<section id=\"users-section\">\n<h2>Users</h2>\n";
  if (!users.readable) return out + "<p class=\"problem\">USER.LST could not be read.</p>\n</section>\n";
  out += "<p>" + Counted(users.users, "user", "users") + ".</p>\n";
  if (users.users == 0) return out + "</section>\n";
  out += "<table id=\"users\"><thead><tr><th>Security level</th><th class=\"n\">Users</th></tr></thead><tbody>\n";
  for (size_t level = 0; level < users.by_level.size(); ++level) {
    if (users.by_level[level] == 0) continue;
    out += "<tr><td>" + Grouped(static_cast<int64_t>(level)) + "</td><td class=\"n\">" + Grouped(users.by_level[level]) +
           "</td></tr>\n";
  }
  return out + "</tbody></table>\n</section>\n";
}

std::string BasesSection(const BoardFigures& figures) {
  const std::vector<BaseFigures>& bases = figures.bases;
  // A long list of bases waits behind a click, as the charts' tables do;
  // their sums stand before it, so that the section says something in print
  // too, where the list stays closed.
  constexpr size_t kBasesShown = 12;
  const bool folded = bases.size() > kBasesShown;
  std::string out = "<section id=\"bases-section\">\n<h2>Message bases</h2>\n";
  if (folded) {
    int64_t bytes = 0, listed_reclaims = 0;
    for (const BaseFigures& base : bases) {
      bytes += base.present && !base.repeat ? base.bytes : 0;
      listed_reclaims += base.reclaims.value_or(0);
    }
    // The whole pack's tally, where the board was read; each listing's
    // figure is what its own pack gives back, so their sum is the same.
    const int64_t reclaims = figures.pack_reclaims.value_or(listed_reclaims);
    out += "<p>" + Counted(static_cast<int64_t>(bases.size()), "message base", "message bases") + ": " +
           Counted(MessagesOf(bases), "message", "messages") + " in " + BytesText(bytes) +
           (figures.pack_refused           ? std::string("; the next pack stops before it changes anything")
            : !figures.pack_stops_at.empty() ? "; the next pack stops with a run-time error at " +
                                                   Escaped(figures.pack_stops_at)
                                             : "; the next pack reclaims " + BytesText(reclaims)) +
           ".</p>\n";
    out += "<details><summary>All " + Grouped(static_cast<int64_t>(bases.size())) + " message bases</summary>";
  }
  out += "<section class=\"wide\" tabindex=\"0\" aria-label=\"Message bases\"><table id=\"bases\">"
         "<thead><tr><th>Base</th><th class=\"title\">Title</th><th class=\"n\">Messages</th><th class=\"n\">Size</th>"
         "<th class=\"n\">Next pack reclaims</th></tr></thead><tbody>\n";
  for (const BaseFigures& base : bases) {
    // On a phone the title goes under the base's name, so that the figures
    // keep their room: the page holds it in both places and shows one.
    out += "<tr><td>" + Escaped(base.label + " " + base.stem) +
           (base.title.empty() ? std::string() : "<span class=\"under\">" + Escaped(base.title) + "</span>") +
           "</td><td class=\"title\">" + Escaped(base.title) + "</td>";
    // A note is words, not a figure: it wraps, so that a phone shows it
    // whole; a base without files gives it the three columns of figures.
    if (!base.present) {
      out += "<td class=\"said\" colspan=\"3\">" + Escaped(base.note) + "</td></tr>\n";
      continue;
    }
    out += "<td class=\"n\">" + Grouped(base.messages) + "</td><td class=\"n\">" + BytesText(base.bytes) + "</td>";
    if (base.note.empty()) {
      out += "<td class=\"n\">" + (base.reclaims ? BytesText(*base.reclaims) : std::string()) + "</td></tr>\n";
    } else {
      out += "<td class=\"said\">" + (base.reclaims ? BytesText(*base.reclaims) + "; " : std::string()) +
             Escaped(base.note) + "</td></tr>\n";
    }
  }
  out += "</tbody></table></section>";
  if (folded) out += "</details>";
  return out + "\n</section>\n";
}

}  // namespace

std::string RenderHtml(const BoardFigures& figures) {
  const std::string name = figures.system_name.empty() ? std::string("The board") : Utf8(figures.system_name);
  // A title past 70 characters is cut in search results and tabs: the name
  // is cut to fit beside ": board statistics", and the heading holds it whole.
  constexpr size_t kTitleName = 52;
  const std::string title_name = EscapedNameWithin(name, kTitleName);
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                    title_name + ": board statistics</title>\n<meta name=\"description\" "
                    "content=\"" + title_name +
                    ": the board's last night, its calls, messages, users and file transfers a day, and what the next "
                    "pack reclaims.\">\n<style>" + kStyle + "</style>\n</head>\n<body>\n" + kDefs;
  out += "<header>\n<h1>" + HtmlEscaped(name) + "</h1>\n<p class=\"sub\">Board statistics of " + Escaped(figures.home) +
         (figures.today ? ", read on " + WholeDates(IsoText(*figures.today)) : std::string()) + ".</p>\n";
  for (const std::string& problem : figures.problems) out += "<p class=\"problem\">" + Escaped(problem) + "</p>\n";
  out += "</header>\n<main>\n" + Glance(figures);
  if (figures.history) out += Totals(*figures.history) + HistoryViews(*figures.history);
  out += UsersSection(figures.users) + BasesSection(figures);
  return out + "</main>\n</body>\n</html>\n";
}

}  // namespace qst
