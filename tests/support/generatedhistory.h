#pragma once
// A generated day history whose figures the tests know without asking the
// program: nights with gaps, a century change, negative counters, sums that
// need more than 32 bits, and at its old end the two records of a fresh
// installation, byte for byte, which are no days. Before them come a day
// with an empty date and one with a malformed date, which are days.
// Shared by the unit tests and the end-to-end and browser tests.

#include <array>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/datetext.h"
#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "tests/support/records.h"

namespace qt::history {

constexpr int kCounters = 11;
using Values = std::array<int64_t, kCounters>;

struct ShownDay {
  std::string label;  // as the page shows it: "2003-04-05", "(no date)" ...
  Values values{};
};

struct Period {
  uint32_t days = 0;
  Values totals{};
};

struct History {
  std::string bytes;                  // ZLOG.DAT
  uint32_t records = 0;               // in the file
  uint32_t days = 0;                  // the board's own: all but the installer's two
  Values all{}, last30{};
  uint32_t busiest_all = 0, busiest_last30 = 0;  // record numbers
  std::string busiest_all_shown;                 // "1999-12-31 with 499 calls"
  std::vector<ShownDay> newest;       // the newest 365, newest first
  std::map<std::string, Period> by_year;  // "1999", "without a date"
  std::map<std::string, Period> by_month;  // "1999-12"
};

inline const char* const kKeys[kCounters] = {
    "active_minutes",  "calls",          "new_users",       "public_messages",  "private_messages", "feedback_messages",
    "critical_errors", "files_uploaded", "files_downloaded", "upload_kilobytes", "download_kilobytes"};

inline void SetValues(qs::DayStatsRecord& day, const Values& v) {
  qc::LeI16* small[] = {&day.ActiveMinutes,    &day.Calls,          &day.NewUsers,      &day.PublicMessages,
                        &day.PrivateMessages,  &day.FeedbackMessages, &day.CriticalErrors, &day.FilesUploaded,
                        &day.FilesDownloaded};
  for (int c = 0; c < 9; ++c) small[c]->set(static_cast<int16_t>(v[static_cast<size_t>(c)]));
  day.UploadKilobytes.set(static_cast<int32_t>(v[9]));
  day.DownloadKilobytes.set(static_cast<int32_t>(v[10]));
}

// Counter values of record i: spread, some negative, the kilobytes large.
inline Values ValuesOf(uint32_t i) {
  Values v{};
  for (int c = 0; c < kCounters; ++c) {
    const int64_t x = (static_cast<int64_t>(i) * (31 + 7 * c) + 13 * c) % 400;
    v[static_cast<size_t>(c)] = x - (c == 6 ? 380 : 40);  // critical errors mostly negative
  }
  v[1] = (i * 7919) % 500;  // calls: the busiest day is not at either end
  if (i % 97 == 0) v[1] = -5;
  v[9] = (i % 5 == 0) ? 2000000000 : static_cast<int64_t>(i) * 1000;
  v[10] = -static_cast<int64_t>(i % 3) * 1000000000;
  return v;
}

inline void Add(Values& to, const Values& v) {
  for (int c = 0; c < kCounters; ++c) to[static_cast<size_t>(c)] += v[static_cast<size_t>(c)];
}

// `dated` closed nights from `first` on, every seventh night skipped, then
// (older) one malformed date, one empty date and a fresh installation's two
// records.
inline History Generate(uint32_t dated, std::tm first) {
  struct Night {
    std::string text, label;
    bool undated = false;
  };
  std::vector<Night> nights;  // oldest first
  nights.push_back({"", "(no date)", true});
  nights.push_back({"13/45/99", "\"13/45/99\" (not a date)", true});
  std::tm when = first;
  when.tm_hour = 12;
  std::mktime(&when);
  for (uint32_t n = 0; n < dated; ++n) {
    char label[16];
    std::strftime(label, sizeof label, "%Y-%m-%d", &when);
    nights.push_back({qc::DateTextOf(when), label, false});
    when.tm_mday += n % 7 == 6 ? 2 : 1;
    std::mktime(&when);
  }
  History h;
  h.days = static_cast<uint32_t>(nights.size());
  h.records = h.days + 2;
  int64_t best_all = INT64_MIN, best_last = INT64_MIN;
  for (uint32_t record = 0; record < h.days; ++record) {
    const Night& night = nights[h.days - 1 - record];
    qs::DayStatsRecord day = qc::ZeroRecord<qs::DayStatsRecord>();
    day.StatsDate = night.text.empty() ? std::string("08/18/89") : night.text;
    if (night.text.empty()) day.StatsDate.length = 0;
    const Values v = ValuesOf(record);
    SetValues(day, v);
    h.bytes += qt::BytesOf(day);
    Add(h.all, v);
    if (v[1] > best_all) {
      best_all = v[1], h.busiest_all = record;
      h.busiest_all_shown = night.label + " with " + std::to_string(v[1]) + " calls";
    }
    if (record < 30) {
      Add(h.last30, v);
      if (v[1] > best_last) best_last = v[1], h.busiest_last30 = record;
    }
    if (record < 365) h.newest.push_back({night.label, v});
    const std::string year = night.undated ? "without a date" : night.label.substr(0, 4);
    const std::string month = night.undated ? "without a date" : night.label.substr(0, 7);
    for (auto* period : {&h.by_year[year], &h.by_month[month]}) {
      ++period->days;
      Add(period->totals, v);
    }
  }
  h.bytes += qt::BytesOf(qs::BuildDefaultDayHistory());
  return h;
}

// The cells of each row of the table with the given id, as the page holds
// them (the page's own markup, or a browser's serialisation of it).
inline std::vector<std::vector<std::string>> TableRows(const std::string& html, const std::string& id) {
  std::vector<std::vector<std::string>> rows;
  size_t at = html.find("<table id=\"" + id + "\"");
  if (at == std::string::npos) return rows;
  const size_t end = html.find("</table>", at);
  const size_t body = html.find("<tbody>", at);
  for (size_t row = html.find("<tr>", body); row < end; row = html.find("<tr>", row + 1)) {
    const size_t row_end = html.find("</tr>", row);
    std::vector<std::string> cells;
    for (size_t cell = html.find("<td", row); cell < row_end; cell = html.find("<td", cell + 1)) {
      const size_t open = html.find('>', cell) + 1;
      cells.push_back(html.substr(open, html.find("</td>", open) - open));
    }
    rows.push_back(cells);
  }
  return rows;
}

// A number as the page writes it: thousands grouped with commas.
inline std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    out += digits[i];
    const size_t left = digits.size() - 1 - i;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return value < 0 ? "-" + out : out;
}

// The rows each chart's table must hold: the newest days oldest first, and
// the whole history by month or year, the undated days last.
inline std::map<std::string, std::vector<std::vector<std::string>>> ExpectedTables(const History& history) {
  std::map<std::string, std::vector<std::vector<std::string>>> tables;
  for (int c = 0; c < kCounters; ++c) {
    const size_t i = static_cast<size_t>(c);
    auto& last = tables[std::string(kKeys[c]) + "-30"];
    auto& year = tables[std::string(kKeys[c]) + "-365"];
    for (size_t d = history.newest.size(); d-- > 0;) {
      const std::vector<std::string> row = {history.newest[d].label, Grouped(history.newest[d].values[i])};
      year.push_back(row);
      if (d < 30) last.push_back(row);
    }
    auto& all = tables[std::string(kKeys[c]) + "-all"];
    // Ten years or less go by month, a longer history by year.
    const auto& periods = history.by_month.size() - 1 <= 120 ? history.by_month : history.by_year;
    for (const auto& [label, period] : periods) {
      if (label == "without a date") continue;
      all.push_back({label, Grouped(period.days), Grouped(period.totals[i])});
    }
    const auto& undated = history.by_year.at("without a date");
    all.push_back({"without a date", Grouped(undated.days), Grouped(undated.totals[i])});
  }
  return tables;
}

// The tables hold the numbers as text, with "(no date)" and quotes escaped.
inline std::string Unescaped(std::string text) {
  for (const auto& [entity, plain] : {std::pair{"&quot;", "\""}, std::pair{"&amp;", "&"}}) {
    for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), plain);
  }
  return text;
}

inline void ExpectEveryChartTable(const std::string& page, const History& history) {
  for (const auto& [id, rows] : ExpectedTables(history)) {
    SCOPED_TRACE(id);
    auto shown = TableRows(page, id);
    for (auto& row : shown) {
      for (auto& cell : row) cell = Unescaped(cell);
    }
    EXPECT_EQ(shown, rows);
  }
}

}  // namespace qt::history
