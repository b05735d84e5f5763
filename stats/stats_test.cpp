#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "stats/pagefile.h"
#include "stats/program.h"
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
  EXPECT_NE(RenderText(WithHistory(empty), {}).find("0 closed days"), std::string::npos);
  qs::DayStatsRecord blank = qc::ZeroRecord<qs::DayStatsRecord>();
  blank.Calls.set(-3);
  empty.Add(blank);
  ASSERT_EQ(HistoryPeriods(empty).size(), 1u);
  EXPECT_EQ(HistoryPeriods(empty)[0].totals[kCalls], -3);
  EXPECT_NE(RenderHtml(WithHistory(empty)).find("<td>(no date)</td><td class=\"n\">-3</td>"),
            std::string::npos);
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
  EXPECT_NE(html.find("<td>\xc2\xa2&lt;i&gt;</td>"), std::string::npos);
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
  struct stat info {};
  ASSERT_EQ(::stat(page.c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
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
