// The page: plain HTML and CSS with the charts drawn as inline SVG, so that
// it needs nothing beside it, shows without a script and prints. Every
// chart has a table of the same numbers under it, for readers that cannot
// see the chart and for copying.

#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "platform/console.h"
#include "stats/render.h"

namespace qst {
namespace {

// The style sheet: one column that narrows to a phone's width; the charts
// scale with it; long names break rather than widen the page.
constexpr const char* kStyle = R"(
:root { color-scheme: light dark; --bar: #2f6fb0; --neg: #b03a2f; --rule: #8884; }
* { box-sizing: border-box; }
body { font: 16px/1.45 system-ui, sans-serif; margin: 0 auto; max-width: 60rem; padding: 0 1rem 2rem; }
h1 { font-size: 1.5rem; margin: 1rem 0 0.25rem; overflow-wrap: anywhere; }
h2 { font-size: 1.2rem; margin: 2rem 0 0.5rem; border-bottom: 1px solid var(--rule); }
h3 { font-size: 1rem; margin: 1rem 0 0.25rem; }
figure { margin: 0 0 1rem; }
figcaption { font-size: 0.9rem; }
svg.chart { display: block; width: 100%; height: 7rem; background: #8881; }
svg.chart rect { fill: var(--bar); }
svg.chart rect.negative { fill: var(--neg); }
svg.chart line { stroke: currentColor; stroke-width: 1; vector-effect: non-scaling-stroke; }
table { border-collapse: collapse; width: 100%; margin: 0.25rem 0; font-variant-numeric: tabular-nums; }
th, td { text-align: left; padding: 0.1rem 0.4rem; border-bottom: 1px solid var(--rule); overflow-wrap: break-word; }
td.n, th.n { text-align: right; }
td.n { white-space: nowrap; }
.wide { overflow-x: auto; }
@media (max-width: 30rem) {
  body { padding: 0 0.5rem 1rem; }
  table { font-size: 0.85rem; }
  th, td { padding: 0.1rem 0.2rem; }
}
details { margin: 0.25rem 0; }
.problem { color: var(--neg); }
@media print {
  body { max-width: none; font-size: 11pt; }
  section.counter { break-inside: avoid-page; }
  details::details-content { content-visibility: visible; display: block; }
  svg.chart rect { fill: #555; }
}
)";

std::string Escaped(const std::string& cp437) {
  std::string out;
  for (char c : qp::Utf8OfCp437(cp437)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// One point of a chart: its label (CP437) and its value.
struct Point {
  std::string label;
  int64_t value = 0;
};

// Bars of equal width over a fixed frame; the frame is stretched to the
// page's width, so the bars fill it whatever their count. Negative values
// hang below a zero line.
std::string Chart(const std::vector<Point>& points, const std::string& description) {
  constexpr int kBarWidth = 10, kHeight = 100;
  int64_t highest = 0, lowest = 0;
  for (const Point& p : points) {
    highest = std::max(highest, p.value);
    lowest = std::min(lowest, p.value);
  }
  const double range = static_cast<double>(std::max<int64_t>(highest - lowest, 1));
  const double zero = kHeight * static_cast<double>(highest) / range;
  const int width = std::max<int>(static_cast<int>(points.size()), 1) * kBarWidth;
  std::string out = "<svg class=\"chart\" viewBox=\"0 0 " + qc::NumberText(width) + " " + qc::NumberText(kHeight) +
                    "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"" + Escaped(description) + "\">";
  char rect[160];
  for (size_t i = 0; i < points.size(); ++i) {
    const double length = kHeight * static_cast<double>(points[i].value < 0 ? -points[i].value : points[i].value) / range;
    if (length <= 0) continue;
    const double top = points[i].value < 0 ? zero : zero - length;
    std::snprintf(rect, sizeof rect, "<rect%s x=\"%zu\" y=\"%.2f\" width=\"%d\" height=\"%.2f\">",
                  points[i].value < 0 ? " class=\"negative\"" : "", i * kBarWidth + 1, top, kBarWidth - 2, length);
    out += rect;
    out += "<title>" + Escaped(points[i].label) + ": " + qc::NumberText(points[i].value) + "</title></rect>";
  }
  std::snprintf(rect, sizeof rect, "<line x1=\"0\" x2=\"%d\" y1=\"%.2f\" y2=\"%.2f\"/>", width, zero, zero);
  return out + rect + "</svg>";
}

std::string RangeText(const std::vector<Point>& points) {
  if (points.empty()) return "no days";
  int64_t highest = points.front().value, lowest = points.front().value;
  for (const Point& p : points) {
    highest = std::max(highest, p.value);
    lowest = std::min(lowest, p.value);
  }
  return Escaped(points.front().label) + " to " + Escaped(points.back().label) + "; highest " +
         qc::NumberText(highest) + ", lowest " + qc::NumberText(lowest);
}

// A chart and its table. `id` names the table for scripts and tests.
std::string View(const std::string& id, const std::string& heading, const std::string& unit,
                 const std::vector<Point>& points, const std::vector<uint32_t>* days, bool folded) {
  std::string out = "<figure>\n<figcaption><h3>" + Escaped(heading) + "</h3>" + RangeText(points) + "</figcaption>\n";
  out += Chart(points, heading + ": " + std::string(points.empty() ? "no days" : "bar chart, table below")) + "\n";
  std::string table = "<table id=\"" + id + "\"><thead><tr><th>" + unit + "</th>" +
                      (days ? "<th class=\"n\">Days</th>" : "") + "<th class=\"n\">Value</th></tr></thead><tbody>\n";
  for (size_t i = 0; i < points.size(); ++i) {
    table += "<tr><td>" + Escaped(points[i].label) + "</td>" +
             (days ? "<td class=\"n\">" + qc::NumberText((*days)[i]) + "</td>" : "") + "<td class=\"n\">" +
             qc::NumberText(points[i].value) + "</td></tr>\n";
  }
  table += "</tbody></table>";
  if (folded) table = "<details><summary>The numbers as a table</summary>" + table + "</details>";
  return out + table + "\n</figure>\n";
}

std::vector<Point> DaysOf(const HistoryFigures& history, uint32_t count, int counter) {
  std::vector<Point> points;
  for (auto day = history.recent.rbegin(); day != history.recent.rend(); ++day) {
    if (day->record >= count) continue;
    points.push_back(Point{DateShown(day->text, day->date), day->counts[counter]});
  }
  return points;
}

std::string CounterSection(const HistoryFigures& history, const std::vector<Period>& periods, int counter) {
  const CounterName& name = NameOf(counter);
  const std::string key = name.key;
  const std::string title = name.title;
  std::string out = "<section class=\"counter\" id=\"" + key + "\">\n<h2>" + title + "</h2>\n";
  out += "<p>Last " + qc::NumberText(history.last.days) + " days: " + qc::NumberText(history.last.totals[counter]) +
         " (" + Fixed(history.last.Average(counter)) + " a day). All " + qc::NumberText(history.all.days) +
         " days: " + qc::NumberText(history.all.totals[counter]) + " (" + Fixed(history.all.Average(counter)) +
         " a day).</p>\n";
  std::vector<Point> last = DaysOf(history, HistoryFigures::kLastDays, counter);
  out += View(key + "-30", title + std::string(", last ") + qc::NumberText(static_cast<int64_t>(last.size())) + " days",
              "Day", last, nullptr, false);
  std::vector<Point> year = DaysOf(history, HistoryFigures::kRecentDays, counter);
  out +=
      View(key + "-365", title + std::string(", last ") + qc::NumberText(static_cast<int64_t>(year.size())) + " days",
           "Day", year, nullptr, true);
  std::vector<Point> whole;
  std::vector<uint32_t> days;
  for (const Period& period : periods) {
    whole.push_back(Point{period.label, period.totals[counter]});
    days.push_back(period.days);
  }
  const bool by_year = !periods.empty() && periods.front().label.size() == 4;
  out += View(key + "-all", title + ", the whole history by " + (by_year ? "year" : "month"),
              by_year ? "Year" : "Month", whole, &days, whole.size() > 36);
  return out + "</section>\n";
}

std::string SummaryTable(const HistoryFigures& history) {
  std::string out = "<div class=\"wide\"><table id=\"summary\"><thead><tr><th>Counter</th><th class=\"n\">Last " +
                    qc::NumberText(history.last.days) + " days</th><th class=\"n\">a day</th><th class=\"n\">All " +
                    qc::NumberText(history.all.days) + " days</th><th class=\"n\">a day</th></tr></thead><tbody>\n";
  for (int c = 0; c < kCounterCount; ++c) {
    out += "<tr><td><a href=\"#" + std::string(NameOf(c).key) + "\">" + NameOf(c).title + "</a></td><td class=\"n\">" +
           qc::NumberText(history.last.totals[c]) + "</td><td class=\"n\">" + Fixed(history.last.Average(c)) +
           "</td><td class=\"n\">" + qc::NumberText(history.all.totals[c]) + "</td><td class=\"n\">" +
           Fixed(history.all.Average(c)) + "</td></tr>\n";
  }
  out += "</tbody></table></div>\n";
  for (const auto& [what, span] : {std::pair{"last " + qc::NumberText(history.last.days) + " days", &history.last},
                                   std::pair{std::string("all time"), &history.all}}) {
    if (!span->busiest) continue;
    out += "<p>Busiest day, " + what + ": " + Escaped(DateShown(span->busiest->text, span->busiest->date)) + " with " +
           qc::NumberText(span->busiest->counts[kCalls]) + " calls.</p>\n";
  }
  return out;
}

std::string UsersSection(const UserFigures& users) {
  std::string out = "<section id=\"users-section\">\n<h2>Users</h2>\n";
  if (!users.readable) return out + "<p class=\"problem\">USER.LST could not be read.</p>\n</section>\n";
  out += "<p>" + qc::NumberText(users.users) +
         " users.</p>\n<table id=\"users\"><thead><tr><th>Security level</th>"
         "<th class=\"n\">Users</th></tr></thead><tbody>\n";
  for (size_t level = 0; level < users.by_level.size(); ++level) {
    if (users.by_level[level] == 0) continue;
    out += "<tr><td>" + qc::NumberText(static_cast<int64_t>(level)) + "</td><td class=\"n\">" +
           qc::NumberText(users.by_level[level]) + "</td></tr>\n";
  }
  return out + "</tbody></table>\n</section>\n";
}

std::string BasesSection(const std::vector<BaseFigures>& bases) {
  std::string out = "<section id=\"bases-section\">\n<h2>Message bases</h2>\n<div class=\"wide\"><table id=\"bases\"><thead><tr>"
                    "<th>Base</th><th>Title</th><th class=\"n\">Messages</th><th class=\"n\">Bytes</th>"
                    "<th class=\"n\">Next pack reclaims</th></tr></thead><tbody>\n";
  for (const BaseFigures& base : bases) {
    out += "<tr><td>" + Escaped(base.label + " " + base.stem) + "</td><td>" + Escaped(base.title) + "</td>";
    if (base.present) {
      out += "<td class=\"n\">" + qc::NumberText(base.messages) + "</td><td class=\"n\">" + qc::NumberText(base.bytes) +
             "</td>";
    } else {
      out += "<td class=\"n\"></td><td class=\"n\"></td>";
    }
    out += "<td class=\"n\">" + (base.reclaims ? qc::NumberText(*base.reclaims) : Escaped(base.note)) + "</td></tr>\n";
  }
  return out + "</tbody></table></div>\n</section>\n";
}

}  // namespace

std::string RenderHtml(const BoardFigures& figures) {
  const std::string name = figures.system_name.empty() ? std::string("The board") : figures.system_name;
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                    Escaped(name) + ": board statistics</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>" + Escaped(name) + "</h1>\n<p>Board statistics of " + Escaped(figures.home) +
         ". Last night's run: <span id=\"last-run\">" +
         (figures.last_run.empty() ? std::string("never") : Escaped(DateShown(figures.last_run, figures.last_run_date))) +
         "</span>.</p>\n";
  for (const std::string& problem : figures.problems) out += "<p class=\"problem\">" + Escaped(problem) + "</p>\n";
  out += "</header>\n<main>\n";
  if (figures.history) {
    const HistoryFigures& history = *figures.history;
    out += "<section id=\"summary-section\">\n<h2>Summary</h2>\n<p>" + qc::NumberText(history.records) + " closed days";
    if (history.undated.days) out += ", " + qc::NumberText(history.undated.days) + " of them without a readable date";
    if (history.partial_bytes)
      out += ", and a cut record of " + qc::NumberText(history.partial_bytes) + " bytes at the end of ZLOG.DAT";
    out += ".</p>\n" + SummaryTable(history) + "</section>\n";
    const std::vector<Period> periods = HistoryPeriods(history);
    for (int c = 0; c < kCounterCount; ++c) out += CounterSection(history, periods, c);
  }
  out += UsersSection(figures.users) + BasesSection(figures.bases);
  return out + "</main>\n</body>\n</html>\n";
}

}  // namespace qst
