#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <tuple>

#include <gtest/gtest.h>

#include "stats/pagefile.h"
#include "stats/program.h"
#include "stats/chart.h"
#include "stats/numbers.h"
#include "stats/render.h"
#include "tests/support/generatedhistory.h"
#include "tests/support/records.h"

namespace qst {
namespace {

namespace fs = std::filesystem;

TEST(DateWindow, TwoDigitYearsReadInTheCenturyFromTheEpoch) {
  struct Case {
    const char* text;
    std::optional<CalendarDate> date;
  };
  const Case cases[] = {
      {"01/01/85", CalendarDate{1985, 1, 1}},   {"12/31/99", CalendarDate{1999, 12, 31}},
      {"01/01/00", CalendarDate{2000, 1, 1}},   {"02/29/00", CalendarDate{2000, 2, 29}},
      {"12/31/84", CalendarDate{2084, 12, 31}}, {"08/18/89", CalendarDate{1989, 8, 18}},
      {"02/29/01", std::nullopt},               {"02/29/88", CalendarDate{1988, 2, 29}},
      {"00/00/00", std::nullopt},               {"13/01/90", std::nullopt},
      {"04/31/90", std::nullopt},               {"1/2/03", std::nullopt},
      {"", std::nullopt},                       {"01-01-90", std::nullopt},
      {"01/01/9x", std::nullopt},               {"01/01/1990", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDateText(c.text), c.date);
  }
  EXPECT_EQ(IsoText({2003, 4, 5}), "2003-04-05");
  EXPECT_EQ(DateShown("", std::nullopt), "(no date)");
  EXPECT_EQ(DateShown("13/45/99", std::nullopt), "\"13/45/99\" (not a date)");
}

// The figures of ZLOG.DAT's bytes, read as ReadHistory reads the file.
HistoryFigures FiguresOf(const std::string& bytes) {
  std::vector<qs::DayStatsRecord> records(bytes.size() / sizeof(qs::DayStatsRecord));
  std::memcpy(records.data(), bytes.data(), records.size() * sizeof(qs::DayStatsRecord));
  HistoryFigures figures;
  if (records.empty()) return figures;
  figures.installer_records =
      InstallerRecordsAtEnd(records.size() > 1 ? &records[records.size() - 2] : nullptr, records.back());
  for (size_t i = 0; i + figures.installer_records < records.size(); ++i) figures.Add(records[i]);
  figures.records = static_cast<uint32_t>(records.size());
  return figures;
}
HistoryFigures FiguresOf(const qt::history::History& history) { return FiguresOf(history.bytes); }

BoardFigures WithHistory(const HistoryFigures& history) {
  BoardFigures figures;
  figures.history = history;
  return figures;
}

void ExpectCounts(const Counts& counts, const qt::history::Values& expected) {
  for (int c = 0; c < kCounterCount; ++c) EXPECT_EQ(counts[c], expected[static_cast<size_t>(c)]) << NameOf(c).key;
}

TEST(HistoryFigures, SumsKeepEveryDayAndHoldOnlyTheNewestYear) {
  std::tm first{};
  first.tm_year = 93, first.tm_mon = 5, first.tm_mday = 1;
  const qt::history::History history = qt::history::Generate(4000, first);
  const HistoryFigures figures = FiguresOf(history);
  EXPECT_EQ(figures.records, history.records);
  EXPECT_EQ(figures.installer_records, 2u);
  EXPECT_EQ(figures.all.days, history.days);
  ExpectCounts(figures.all.totals, history.all);
  ExpectCounts(figures.last.totals, history.last30);
  EXPECT_EQ(figures.last.days, 30u);
  EXPECT_EQ(figures.all.busiest->record, history.busiest_all);
  EXPECT_EQ(figures.last.busiest->record, history.busiest_last30);
  EXPECT_EQ(figures.undated.days, 2u);
  ASSERT_EQ(figures.recent.size(), 365u);
  EXPECT_EQ(figures.recent.back().record, 364u);
  // Past ten years the whole history goes by year, the undated days last.
  const std::vector<Period> periods = HistoryPeriods(figures);
  ASSERT_EQ(periods.size(), history.by_year.size());
  for (const Period& period : periods) {
    SCOPED_TRACE(period.label);
    ASSERT_EQ(history.by_year.count(period.label), 1u);
    EXPECT_EQ(period.days, history.by_year.at(period.label).days);
    ExpectCounts(period.totals, history.by_year.at(period.label).totals);
  }
  EXPECT_EQ(periods.back().label, "without a date");
}

// Only the installer's records as it writes them, at the old end, are no
// days: each changed in one byte is a day like any other.
TEST(HistoryFigures, OnlyTheInstallersExactRecordsAtTheOldEndAreNoDays) {
  const qs::DefaultDayHistory installed = qs::BuildDefaultDayHistory();
  const std::string first = qt::BytesOf(installed.records[0]), second = qt::BytesOf(installed.records[1]);
  qs::DayStatsRecord night = qc::ZeroRecord<qs::DayStatsRecord>();
  night.StatsDate = "03/04/24";
  night.Calls.set(7);
  const std::string day = qt::BytesOf(night);
  const auto changed = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t installer_records;
  };
  const Case cases[] = {
      {"a fresh board", first + second, 2},
      {"a night later", day + first + second, 2},
      {"the first's length byte", day + changed(first, 0) + second, 1},
      {"the first's minutes", day + changed(first, 19) + second, 1},
      {"the second's length byte", day + first + changed(second, 0), 0},
      {"a byte behind the second's empty date", day + first + changed(second, 5), 0},
      {"the second's last byte", day + first + changed(second, 44), 0},
      {"the first alone at the end", day + first, 1},
      {"not at the old end", first + second + day, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HistoryFigures figures = FiguresOf(c.bytes);
    const uint32_t records = static_cast<uint32_t>(c.bytes.size() / sizeof(qs::DayStatsRecord));
    EXPECT_EQ(figures.records, records);
    EXPECT_EQ(figures.installer_records, c.installer_records);
    EXPECT_EQ(figures.all.days, records - c.installer_records);
    EXPECT_EQ(figures.recent.size(), records - c.installer_records);
    EXPECT_EQ(figures.all.totals[kCalls], c.bytes.find(day) == std::string::npos ? 0 : 7);
  }
}

TEST(HistoryFigures, AShortHistoryGoesByMonthAcrossTheCentury) {
  std::tm first{};
  first.tm_year = 99, first.tm_mon = 10, first.tm_mday = 20;
  const qt::history::History history = qt::history::Generate(200, first);
  const std::vector<Period> periods = HistoryPeriods(FiguresOf(history));
  ASSERT_EQ(periods.size(), history.by_month.size());
  EXPECT_EQ(periods.front().label, "1999-11");
  for (const Period& period : periods) {
    SCOPED_TRACE(period.label);
    EXPECT_EQ(period.days, history.by_month.at(period.label).days);
    ExpectCounts(period.totals, history.by_month.at(period.label).totals);
  }
}

TEST(HistoryFigures, NoRecordsAndOnlyUndatedOnes) {
  HistoryFigures empty;
  EXPECT_FALSE(empty.all.busiest);
  EXPECT_EQ(empty.all.Average(kCalls), 0.0);
  EXPECT_TRUE(HistoryPeriods(empty).empty());
  EXPECT_NE(RenderText(WithHistory(empty), {}).find("History: no closed day yet\n"), std::string::npos);
  qs::DayStatsRecord blank = qc::ZeroRecord<qs::DayStatsRecord>();
  blank.Calls.set(-3);
  empty.Add(blank);
  ASSERT_EQ(HistoryPeriods(empty).size(), 1u);
  EXPECT_EQ(HistoryPeriods(empty)[0].totals[kCalls], -3);
  EXPECT_NE(RenderHtml(WithHistory(empty)).find("<td>(no date)</td><td class=\"n\">-3</td>"),
            std::string::npos);
}

// The text breaks its long lines at spaces to fit 80 columns, each line
// after the first indented under its own: a terminal cuts no word.
TEST(Rendering, LongTextLinesBreakBetweenWords) {
  BoardFigures figures;
  figures.system_name = "The Nightowl Bulletin Board";
  figures.problems.push_back("USER.LST (C:\\BBS\\GFILES\\USER.LST): partial record of 12 bytes at the end (a record "
                             "is 893 bytes), not counted; quarnell-check tells more");
  BaseFigures base;
  base.label = "Board #1";
  base.stem = "GENERAL";
  base.title = "General discussion, announcements and everything \x84 la carte";
  base.present = true;
  base.messages = 1234;
  base.bytes = 5678901;
  base.reclaims = 123456;
  figures.bases.push_back(base);
  const std::string text = RenderText(figures, {});
  std::istringstream lines(text);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) {
    all.push_back(line);
    size_t columns = 0;
    for (char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(columns, 80u) << line;
  }
  const auto at = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.rfind("  Board #1 GENERAL (", 0) == 0; });
  ASSERT_NE(at, all.end()) << text;
  std::string joined = *at;
  for (auto next = at + 1; next != all.end() && next->rfind("    ", 0) == 0; ++next) {
    EXPECT_NE(next->substr(4, 1), " ") << *next;
    joined += " " + next->substr(4);
  }
  EXPECT_EQ(joined, "  Board #1 GENERAL (General discussion, announcements and everything \xc3\xa4 la carte): 1,234 "
                    "messages, 5,678,901 bytes, the next pack reclaims 123,456 bytes");
  const auto problem = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.rfind("PROBLEM ", 0) == 0; });
  ASSERT_NE(problem, all.end());
  EXPECT_EQ((problem + 1)->rfind("  ", 0), 0u);
}

TEST(Rendering, BoardTextsAreShownAsUtf8AndEscaped) {
  BoardFigures figures;
  figures.system_name = "Caf\x82 <b>&\"'";
  BaseFigures base;
  base.label = "Board #1";
  base.stem = "GEN";
  base.title = "\x9b<i>";
  figures.bases.push_back(base);
  const std::string html = RenderHtml(figures);
  EXPECT_NE(html.find("<h1>Caf\xc3\xa9 &lt;b&gt;&amp;&quot;&#39;</h1>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"title\">\xc2\xa2&lt;i&gt;</td>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  const std::string json = RenderJson(figures);
  EXPECT_NE(json.find("\"system_name\": \"Caf\xc3\xa9 <b>&\\\"'\""), std::string::npos) << json;
  EXPECT_NE(RenderText(figures, {}).find("Caf\xc3\xa9 <b>"), std::string::npos);
}

TEST(Rendering, BarsFollowTheStyle) {
  HistoryFigures history;
  for (int16_t calls : {8, 0, -2, 1}) {
    qs::DayStatsRecord day = qc::ZeroRecord<qs::DayStatsRecord>();
    day.StatsDate = "03/04/24";
    day.Calls.set(calls);
    history.Add(day);
  }
  const BoardFigures figures = WithHistory(history);
  // Oldest first: 1, -2, 0, 8.
  EXPECT_NE(RenderText(figures, {}).find("Calls                 │▁- █│ highest 8, lowest -2"), std::string::npos)
      << RenderText(figures, {});
  const std::string ascii = RenderText(figures, TextStyle{false, true});
  EXPECT_NE(ascii.find("Calls                 |.- #| highest 8, lowest -2"), std::string::npos) << ascii;
  for (unsigned char c : ascii) EXPECT_LT(c, 0x80);
  EXPECT_EQ(ascii.find('\x1b'), std::string::npos);
  EXPECT_NE(RenderText(figures, TextStyle{true, false}).find("\x1b[36m"), std::string::npos);
}

TEST(Arguments, OptionsAndTheirErrors) {
  EXPECT_TRUE(ParseArguments({"--json", "--ascii"}).options.json);
  EXPECT_EQ(ParseArguments({"--html", "out.html"}).options.html, "out.html");
  EXPECT_EQ(ParseArguments({"--html=/x/y.html"}).options.html, "/x/y.html");
  for (std::vector<std::string> bad : {std::vector<std::string>{"--html"}, {"--html="}, {"-x"}, {"json"}}) {
    EXPECT_FALSE(ParseArguments(bad).error.empty()) << bad[0];
  }
}

class PageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qst-page-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(PageFile, ReplacesTheTargetWholeAndLeavesNothingElse) {
  const fs::path page = dir_ / "index.html";
  WritePage(page.string(), "first");
  WritePage(page.string(), "second page");
  EXPECT_EQ(Read(page), "second page");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A web server must be able to read the page: a new one is 0644 whatever
// the umask, and a replaced one keeps the mode the sysop gave it.
TEST_F(PageFile, ANewPageIsReadableAndAReplacedOneKeepsItsMode) {
  const fs::path page = dir_ / "index.html";
  const auto mode_of = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(page.c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  const mode_t before = ::umask(077);
  WritePage(page.string(), "first");
  EXPECT_EQ(mode_of(), 0644u);
  ::chmod(page.c_str(), 0640);
  WritePage(page.string(), "second");
  EXPECT_EQ(mode_of(), 0640u);
  fs::remove(page);
  ::umask(0);
  WritePage(page.string(), "third");
  EXPECT_EQ(mode_of(), 0644u);
  ::umask(before);
}

// A page the sysop gave to the web server's group stays readable by it
// after the night replaces it, also when root writes it.
TEST_F(PageFile, AReplacedPageKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the page to another owner needs root";
  const fs::path page = dir_ / "index.html";
  WritePage(page.string(), "first");
  ASSERT_EQ(::chown(page.c_str(), 4321, 4322), 0);
  ::chmod(page.c_str(), 0640);
  WritePage(page.string(), "second");
  struct stat info {};
  ASSERT_EQ(::stat(page.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Read(page), "second");
}

TEST_F(PageFile, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  const fs::path elsewhere = dir_ / "secret";
  std::ofstream(elsewhere) << "keep";
  fs::create_symlink(elsewhere, dir_ / "index.html");
  WritePage((dir_ / "index.html").string(), "page");
  EXPECT_EQ(Read(elsewhere), "keep");
  EXPECT_FALSE(fs::is_symlink(dir_ / "index.html"));
  EXPECT_EQ(Read(dir_ / "index.html"), "page");
}

TEST_F(PageFile, AFailureKeepsTheOldPageAndSaysWhy) {
  const fs::path page = dir_ / "index.html";
  WritePage(page.string(), "old");
  EXPECT_THROW(WritePage((dir_ / "missing" / "x.html").string(), "new"), PageError);
  EXPECT_THROW(WritePage((dir_ / "").string(), "new"), PageError);
  if (::geteuid() != 0) {  // root writes into a read-only directory all the same
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(WritePage(page.string(), "new"), PageError);
    fs::permissions(dir_, fs::perms::owner_all);
  }
  fs::create_directory(dir_ / "taken.html");
  EXPECT_THROW(WritePage((dir_ / "taken.html").string(), "new"), PageError);
  EXPECT_EQ(Read(page), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace qst

namespace qst {
namespace {

TEST(Numbers, TextsAPersonReads) {
  const std::pair<std::string, std::string> cases[] = {
      {Grouped(0), "0"},
      {Grouped(999), "999"},
      {Grouped(1000), "1,000"},
      {Grouped(-1234567), "-1,234,567"},
      {Grouped(1537631295), "1,537,631,295"},
      {Grouped(INT64_MIN), "-9,223,372,036,854,775,808"},
      {GroupedDecimal(1234.56, 1), "1,234.6"},
      {GroupedDecimal(-0.04, 1), "0.0"},
      {KilobytesText(980), "980 KB"},
      {KilobytesText(1536), "1.5 MB"},
      {KilobytesText(1537631295), "1,466 GB"},
      {KilobytesText(-2048), "-2 MB"},
      {BytesText(1), "1 byte"},
      {BytesText(812), "812 bytes"},
      {BytesText(12595), "12 KB"},
      {BytesText(5000), "4.9 KB"},
      {Counted(1, "user", "users"), "1 user"},
      {Counted(0, "user", "users"), "0 users"},
      {Counted(2000, "user", "users"), "2,000 users"},
  };
  for (const auto& [shown, expected] : cases) EXPECT_EQ(shown, expected);
}

TEST(Numbers, CalendarDaysRoundTripAndKnowTheirWeekday) {
  EXPECT_EQ(DaysSinceEpoch({1970, 1, 1}), 0);
  EXPECT_EQ(DaysSinceEpoch({2000, 3, 1}) - DaysSinceEpoch({2000, 2, 28}), 2);  // a leap century
  EXPECT_EQ(DaysSinceEpoch({1900, 3, 1}) - DaysSinceEpoch({1900, 2, 28}), 1);
  for (int64_t days = DaysSinceEpoch({1985, 1, 1}); days < DaysSinceEpoch({2085, 1, 1}); days += 37) {
    EXPECT_EQ(DaysSinceEpoch(DateOfDays(days)), days);
  }
  EXPECT_EQ(Weekday({2024, 3, 4}), 0);  // a Monday
  EXPECT_EQ(Weekday({1999, 12, 31}), 4);
  EXPECT_EQ(Weekday({2005, 3, 6}), 6);
}

TEST(ValueAxis, RoundStepsThatCoverTheRangeAndZero) {
  struct Case {
    int64_t lowest, highest;
    bool kilobytes;
    int64_t step;
  };
  const Case cases[] = {
      {0, 269, false, 50},            {0, 0, false, 1},
      {-5, 499, false, 100},          {-380, 19, false, 100},
      {0, 7, false, 2},               {0, 2000000000, false, 500000000},
      {0, 800, true, 200},            {0, 900, true, 512},            {0, 2400, true, 512},
      {0, 3 * 1048576, true, 524288}, {-2000000000, 0, true, int64_t{1} << 29}, {0, int64_t{4} << 30, true, int64_t{1} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lowest) + ".." + std::to_string(c.highest));
    const std::vector<int64_t> ticks = AxisTicks(c.lowest, c.highest, c.kilobytes);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 7u);
    EXPECT_LE(ticks.front(), std::min<int64_t>(c.lowest, 0));
    EXPECT_GE(ticks.back(), std::max<int64_t>(c.highest, 0));
    EXPECT_NE(std::find(ticks.begin(), ticks.end(), 0), ticks.end());
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], c.step);
  }
}

// The value labels stand right-aligned in the 42 units left of the plot,
// room for seven characters at the chart's font ("-512 KB", "12.5k"): a
// label of 1,000 of a unit ("1,000 KB") would be cut at the chart's edge.
TEST(ValueAxis, EveryLabelFitsLeftOfThePlot) {
  const std::pair<int64_t, bool> highs[] = {
      {801, true},          {999, true},         {1010, true},         {1500, true},   {-950, true},
      {900 * 1024, true},   {1500 * 1024, true}, {1500 * 1048576, true}, {INT32_MAX, true},
      {INT32_MIN, true},    {9999, false},       {-32768, false},      {999999, false},
  };
  for (const auto& [high, kilobytes] : highs) {
    SCOPED_TRACE(std::to_string(high));
    ChartStyle style;
    style.kilobytes = kilobytes;
    const std::string svg = BarChart({Bar{"a", 0, "", false}, Bar{"b", high, "", false}}, style);
    size_t labels = 0;
    for (size_t at = 0; (at = svg.find("<text class=\"value\"", at)) != std::string::npos; ++labels) {
      at = svg.find('>', at) + 1;
      const std::string label = svg.substr(at, svg.find('<', at) - at);
      EXPECT_LE(label.size(), 7u) << label;
    }
    EXPECT_GE(labels, 2u);
  }
}

// One axis, one way of writing its numbers: the unit of the largest tick
// for every label ("5k" beside "10k", not "5,000"; "0.5 MB" beside "1 MB",
// not "512 KB").
TEST(ValueAxis, EveryLabelOfAnAxisIsInOneUnit) {
  struct Case {
    int64_t high;
    bool kilobytes;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {12000, false, {"0", "2k", "4k", "6k", "8k", "10k", "12k"}},
      {1300000, false, {"0", "0.5M", "1M", "1.5M"}},
      {9000, false, {"0", "2k", "4k", "6k", "8k", "10k"}},
      {7000, false, {"0", "2,000", "4,000", "6,000", "8,000"}},
      {2000000000, false, {"0", "0.5G", "1G", "1.5G", "2G"}},
      {2400, true, {"0 MB", "0.5 MB", "1 MB", "1.5 MB", "2 MB", "2.5 MB"}},
      {700, true, {"0 KB", "200 KB", "400 KB", "600 KB", "800 KB"}},
      {3 * 1048576, true, {"0 GB", "0.5 GB", "1 GB", "1.5 GB", "2 GB", "2.5 GB", "3 GB"}},
      {12 * 1024, true, {"0 MB", "2 MB", "4 MB", "6 MB", "8 MB", "10 MB", "12 MB"}},
  };
  for (const auto& [high, kilobytes, expected] : cases) {
    SCOPED_TRACE(high);
    ChartStyle style;
    style.kilobytes = kilobytes;
    const std::string svg = BarChart({Bar{"a", 0, "", false}, Bar{"b", high, "", false}}, style);
    std::vector<std::string> labels;
    for (size_t at = 0; (at = svg.find("<text class=\"value\"", at)) != std::string::npos;) {
      at = svg.find('>', at) + 1;
      labels.push_back(svg.substr(at, svg.find('<', at) - at));
    }
    EXPECT_EQ(labels, expected);
  }
}

TEST(DateAxis, TicksKeepClearOfEachOtherAndPreferANewYear) {
  std::vector<Bar> bars(120);
  for (size_t i = 0; i < bars.size(); ++i) {
    bars[i].tick = i % 12 == 0 ? std::to_string(1990 + i / 12) : (i % 12 == 6 ? "Jul" : "");
    bars[i].major = i % 12 == 0;
  }
  const double bar_width = 270.0 / 120, label_width = 40;
  const std::vector<size_t> placed = PlacedTicks(bars, bar_width, label_width);
  ASSERT_GE(placed.size(), 5u);
  for (size_t i = 1; i < placed.size(); ++i) {
    EXPECT_GE((placed[i] - placed[i - 1]) * bar_width, label_width) << placed[i];
  }
  // Every year that fits is labelled before any July.
  for (size_t i : placed) EXPECT_TRUE(bars[i].major) << i;
}

TEST(LastRun, AgainstTodaysDate) {
  struct Case {
    const char* stored;
    RunState::Kind kind;
    bool ok;
    const char* text;
    bool fresh = false;  // the history holds only the installer's records
  };
  const Case cases[] = {
      {"03/04/05", RunState::kToday, true, "2005-03-04, today: the nightly run is done"},
      {"03/04/05", RunState::kToday, true, "2005-03-04, today, with no day closed yet: the first day closes at the first night's run after today",
       true},
      {"03/03/05", RunState::kYesterday, true, "2005-03-03, yesterday: tonight's run is still to come", true},
      {"03/03/05", RunState::kYesterday, true, "2005-03-03, yesterday: tonight's run is still to come"},
      {"02/27/05", RunState::kMissed, false, "2005-02-27, 5 days ago: nightly runs were missed; the nightly run's own output (its cron mail or journal) says why"},
      {"03/05/05", RunState::kFuture, false, "2005-03-05, after today's date: the clock or STATUS.DAT is wrong"},
      {"", RunState::kNever, false, "never: STATUS.DAT records no full run yet"},
      {"13/45/05", RunState::kNotADate, false, "\"13/45/05\" (not a date): quarnell-check tells more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    BoardFigures figures;
    figures.today = CalendarDate{2005, 3, 4};
    figures.last_run = c.stored;
    figures.last_run_date = ParseDateText(c.stored);
    if (c.fresh) figures.history = FiguresOf(qt::BytesOf(qs::BuildDefaultDayHistory()));
    const RunState state = LastRunState(figures);
    EXPECT_EQ(state.kind, c.kind);
    EXPECT_EQ(state.ok, c.ok);
    EXPECT_EQ(state.text, c.text);
    EXPECT_NE(RenderJson(figures).find(std::string("\"ok\": ") + (c.ok ? "true" : "false")), std::string::npos);
  }
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A fresh board, and the same board three nights later: nothing drawn
// twice, nothing drawn empty, the installer's records never a day.
TEST(Rendering, AFreshBoardIsShownAsItIs) {
  const std::string installed = qt::BytesOf(qs::BuildDefaultDayHistory());
  BoardFigures fresh;
  fresh.system_name = "NEW BOARD";
  fresh.users.readable = true;
  fresh.users.users = 1;
  fresh.users.by_level[255] = 1;
  fresh.history = FiguresOf(installed);
  fresh.bases = {BaseFigures{"Private Mail", "EMAIL", "", false, 0, 0, {}, "no message files yet"},
                 BaseFigures{"Board #1", "GENERAL", "General Messages", false, 0, 0, {}, "no message files yet"}};
  const std::string page = RenderHtml(fresh);
  EXPECT_EQ(Occurrences(page, "<svg class=\"chart\""), 0u);
  EXPECT_NE(page.find("<p>No closed day yet: ZLOG.DAT holds only the installer&#39;s two starting records, which are "
                      "no days."),
            std::string::npos);
  EXPECT_NE(page.find(">1 user</span>"), std::string::npos);
  EXPECT_NE(page.find(">0 messages</span> in 2 message bases"), std::string::npos);
  EXPECT_NE(page.find("<p>1 user.</p>"), std::string::npos);
  EXPECT_EQ(page.find("1 users"), std::string::npos);
  EXPECT_NE(RenderText(fresh, {}).find("Users: 1 user\n"), std::string::npos);
  const std::string json = RenderJson(fresh);
  EXPECT_NE(json.find("\"records\": 2, \"days\": 0, \"installer_records\": 2, \"undated\": 0"), std::string::npos)
      << json;

  std::string nights;
  for (const auto& [date, calls, minutes] : {std::tuple{"03/04/24", 5, 60}, {"03/03/24", 0, 30}, {"03/02/24", 2, 0}}) {
    qs::DayStatsRecord day = qc::ZeroRecord<qs::DayStatsRecord>();
    day.StatsDate = date;
    day.Calls.set(static_cast<int16_t>(calls));
    day.ActiveMinutes.set(static_cast<int16_t>(minutes));
    nights += qt::BytesOf(day);
  }
  // Days without a single call have no busiest day.
  qs::DayStatsRecord quiet = qc::ZeroRecord<qs::DayStatsRecord>();
  quiet.StatsDate = "03/01/24";
  quiet.ActiveMinutes.set(7);
  BoardFigures silent = fresh;
  silent.history = FiguresOf(qt::BytesOf(quiet) + installed);
  EXPECT_EQ(RenderHtml(silent).find("with 0 calls"), std::string::npos);
  EXPECT_NE(RenderHtml(silent).find("Busiest day, all time: none, no day had a call."), std::string::npos);
  EXPECT_NE(RenderText(silent, {}).find("Busiest day (most calls): all time none, no day had a call\n"), std::string::npos)
      << RenderText(silent, {});

  BoardFigures later = fresh;
  later.history = FiguresOf(nights + installed);
  const std::string three = RenderHtml(later);
  // One chart for each counter that counted anything, in the 30-day view only.
  EXPECT_EQ(Occurrences(three, "<svg class=\"chart\""), 2u);
  EXPECT_NE(three.find("id=\"calls-30\""), std::string::npos);
  EXPECT_NE(three.find("id=\"active_minutes-30\""), std::string::npos);
  for (const char* longer : {"id=\"last-365\"", "id=\"whole-history\"", "-365\"", "-all\""}) {
    EXPECT_EQ(three.find(longer), std::string::npos) << longer;
  }
  EXPECT_NE(three.find("<p>No new users in these 3 days.</p>"), std::string::npos);
  EXPECT_NE(three.find("3 days of history"), std::string::npos);
  EXPECT_NE(three.find("3 closed days in ZLOG.DAT; it also holds the installer"), std::string::npos);
  EXPECT_NE(three.find("Busiest day, all time: <span class=\"day\">2024-03-04</span> with 5 calls."),
            std::string::npos);
  // A date in the text outside the charts and their tables is kept on one
  // line: a phone's browser breaks "2024-03-04" after a hyphen.
  std::string prose = std::regex_replace(three, std::regex("<svg[^]*?</svg>|<table[^]*?</table>"), "");
  prose = std::regex_replace(prose, std::regex("<style>[^]*?</style>"), "");
  const std::regex iso(R"(\d{4}-\d{2})");
  for (std::sregex_iterator at(prose.begin(), prose.end(), iso), end; at != end; ++at) {
    const std::string before = prose.substr(static_cast<size_t>(std::max<long>(0, at->position() - 18)), 18);
    EXPECT_EQ(before, "<span class=\"day\">") << prose.substr(static_cast<size_t>(at->position()), 20);
  }
  // The last 30 days are all the days: their totals stand once.
  const auto summary = qt::history::TableRows(three, "summary");
  ASSERT_EQ(summary.size(), static_cast<size_t>(kCounterCount));
  EXPECT_EQ(summary[kCalls], (std::vector<std::string>{"Calls", "7", "2.3"}));
  EXPECT_EQ(Occurrences(three, "Busiest day"), 1u);
  const std::string text = RenderText(later, {});
  EXPECT_NE(text.find("New users             no new users in these 3 days\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nCalls                       7      2.3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Busiest day (most calls): all time 2024-03-04 with 5 calls\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("last 3 days"), std::string::npos) << text;
}

// The first night after installing: one day, one call, one message. Every
// count in the text and on the page takes its noun in the number it has.
TEST(Rendering, OneOfAnythingIsNamedInTheSingular) {
  qs::DayStatsRecord day = qc::ZeroRecord<qs::DayStatsRecord>();
  day.StatsDate = "03/04/24";
  day.Calls.set(1);
  BoardFigures board;
  board.users.readable = true;
  board.users.users = 1;
  board.history = FiguresOf(qt::BytesOf(day) + qt::BytesOf(qs::BuildDefaultDayHistory()));
  board.bases.push_back(BaseFigures{"Board #1", "GENERAL", "", true, 1, 1, int64_t{1}, ""});
  const std::string text = RenderText(board, {});
  const std::string page = RenderHtml(board);
  for (const char* wrong : {" 1 days", " 1 calls", " 1 messages", " 1 bytes", "these 1 day"}) {
    EXPECT_EQ(text.find(wrong), std::string::npos) << wrong << " in\n" << text;
    EXPECT_EQ(page.find(wrong), std::string::npos) << wrong;
  }
  for (const char* right : {"all 1 day\n", "all time 2024-03-04 with 1 call\n", "Last 1 day,",
                            "no new users in this one day\n", "1 message, 1 byte, the next pack reclaims 1 byte"}) {
    EXPECT_NE(text.find(right), std::string::npos) << right << " not in\n" << text;
  }
  EXPECT_NE(page.find("<p>No new users in this one day.</p>"), std::string::npos);
}

// More bases than the page lists open: the list waits behind a click and
// stays closed in print, so the section's sums must stand outside it.
TEST(Rendering, ALongListOfBasesIsSummedOutsideItsFold) {
  BoardFigures board;
  for (int n = 1; n <= 13; ++n) {
    board.bases.push_back(BaseFigures{"Board #" + std::to_string(n), "B" + std::to_string(n), "", true, 100, 2048,
                                      int64_t{512}, ""});
  }
  const std::string page = RenderHtml(board);
  const size_t section = page.find("<section id=\"bases-section\">");
  ASSERT_NE(section, std::string::npos);
  const size_t fold = page.find("<details>", section);
  ASSERT_NE(fold, std::string::npos);
  EXPECT_NE(page.substr(section, fold - section).find("13 message bases: 1,300 messages in 26 KB; the next pack reclaims 6.5 KB."),
            std::string::npos)
      << page.substr(section, fold - section);
}

// A year of days is more bars than a phone can draw: the chart sums
// calendar weeks, says so, and its table still lists every day.
TEST(Rendering, AYearOfDaysIsDrawnByTheWeek) {
  std::tm first{};
  first.tm_year = 103, first.tm_mon = 0, first.tm_mday = 6;  // a Monday
  const qt::history::History generated = qt::history::Generate(500, first);
  const HistoryFigures history = FiguresOf(generated);
  const std::string page = RenderHtml(WithHistory(history));
  EXPECT_NE(page.find("each bar sums a calendar week, Monday to Sunday"), std::string::npos);
  const size_t figure = page.find("<figure id=\"calls-365-figure\">");
  ASSERT_NE(figure, std::string::npos);
  const std::string chart = page.substr(figure, page.find("</svg>", figure) - figure);
  // 365 nights with every seventh skipped span 61 calendar weeks or 62
  // (a week that sums to 0 draws no rectangle).
  const size_t bars = Occurrences(chart, "<rect");
  EXPECT_GE(bars, 52u);
  EXPECT_LE(bars, 62u);
  int64_t drawn = 0, counted = 0;
  for (size_t at = chart.find("<title>"); at != std::string::npos; at = chart.find("<title>", at + 1)) {
    std::string value = chart.substr(chart.find(": ", at) + 2, chart.find("</title>", at) - chart.find(": ", at) - 2);
    value.erase(std::remove(value.begin(), value.end(), ','), value.end());
    drawn += std::stoll(value);
  }
  for (const auto& day : generated.newest) counted += day.values[kCalls];
  EXPECT_EQ(drawn, counted);
  EXPECT_NE(chart.find("<title>week of 20"), std::string::npos);
  EXPECT_EQ(qt::history::TableRows(page, "calls-365").size(), 365u);
  // The date labels stand a quarter apart, each year's at its January.
  std::vector<std::string> labels;
  std::vector<double> xs;
  for (size_t at = chart.find("<text class=\"date\" x=\""); at != std::string::npos;
       at = chart.find("<text class=\"date\" x=\"", at + 1)) {
    xs.push_back(std::stod(chart.substr(at + 22)));
    const size_t text = chart.find('>', at) + 1;
    labels.push_back(chart.substr(text, chart.find('<', text) - text));
  }
  ASSERT_GE(labels.size(), 4u);
  const std::string quarters = "Apr Jul Oct";
  for (const std::string& label : labels) {
    EXPECT_TRUE(quarters.find(label) != std::string::npos || (label.size() == 4 && label[0] == '2')) << label;
  }
  for (size_t i = 2; i < xs.size(); ++i) {
    EXPECT_NEAR(xs[i] - xs[i - 1], xs[i - 1] - xs[i - 2], 6) << labels[i];  // a week's bar or so
  }
  // The 30 days keep a bar a day.
  const size_t last = page.find("<figure id=\"calls-30-figure\">");
  EXPECT_EQ(Occurrences(page.substr(last, page.find("</svg>", last) - last), "<rect"), 30u);
}

// Dates out of order make too many week runs: seven records a bar instead.
TEST(Rendering, DatesOutOfOrderStillKeepBarsWideEnough) {
  std::string bytes;
  for (int i = 0; i < 365; ++i) {
    qs::DayStatsRecord day = qc::ZeroRecord<qs::DayStatsRecord>();
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", 1 + i % 12, 1 + (i * 7) % 28, i % 2 ? 99 : 3);
    day.StatsDate = date;
    day.Calls.set(1);
    bytes += qt::BytesOf(day);
  }
  const std::string page = RenderHtml(WithHistory(FiguresOf(bytes)));
  EXPECT_NE(page.find("each bar sums seven records in the file&#39;s order"), std::string::npos);
  const size_t figure = page.find("<figure id=\"calls-365-figure\">");
  ASSERT_NE(figure, std::string::npos);
  EXPECT_EQ(Occurrences(page.substr(figure, page.find("</svg>", figure) - figure), "<rect"), 53u);
}

TEST(Rendering, ALongNameIsCutInTheTitleAndWholeInTheHeading) {
  BoardFigures figures;
  figures.system_name = std::string(60, '\x82') + "<&>" + std::string(17, 'Z');  // 80 characters
  const std::string page = RenderHtml(figures);
  const size_t open = page.find("<title>") + 7;
  const std::string title = page.substr(open, page.find("</title>") - open);
  EXPECT_EQ(title, [] {
    std::string cut;
    for (int i = 0; i < 51; ++i) cut += "\xc3\xa9";
    return cut + "…: board statistics";
  }());
  EXPECT_NE(page.find("<h1>" + [] {
    std::string whole;
    for (int i = 0; i < 60; ++i) whole += "\xc3\xa9";
    return whole + "&lt;&amp;&gt;" + std::string(17, 'Z');
  }() + "</h1>"),
            std::string::npos);
  EXPECT_NE(page.find("<meta name=\"description\" content=\""), std::string::npos);
  // Entities count as written: the name stops before one that would not fit.
  figures.system_name = std::string(45, 'a') + "&&&";
  const std::string entities = RenderHtml(figures);
  EXPECT_NE(entities.find("<title>" + std::string(45, 'a') + "&amp;…: board statistics</title>"), std::string::npos);
  figures.system_name = std::string(52, 'a');
  EXPECT_NE(RenderHtml(figures).find("<title>" + std::string(52, 'a') + ": board statistics</title>"), std::string::npos);
}

}  // namespace
}  // namespace qst
