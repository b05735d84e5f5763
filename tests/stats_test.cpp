// End-to-end runs of quarnell-stats on a board with a generated history: the
// figures of the text, the JSON and the page against the ones the history
// was built with, the forecast against quarnell-check's, and that nothing
// on the board changes.

#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/generatedhistory.h"
#include "tests/support/messagebases.h"

namespace {
namespace fs = std::filesystem;
using qt::BytesOf;
namespace hf = qt::history;

using hf::kKeys;
const char* const kTitles[hf::kCounters] = {"Minutes active",   "Calls",             "New users",
                                            "Public messages",  "Private messages",  "Feedback messages",
                                            "Critical errors",  "Files uploaded",    "Files downloaded",
                                            "Kilobytes uploaded", "Kilobytes downloaded"};

// 3,500 nights from March 1995 into 2005, two more with an empty and a
// malformed date, and the installer's two records.
hf::History TheHistory() {
  std::tm first{};
  first.tm_year = 95, first.tm_mon = 2, first.tm_mday = 1;
  return hf::Generate(3500, first);
}

void MakeBoard(const qt::Board& board, const hf::History& history) {
  qt::MakeInstalledDirs(board);
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = "03/04/05";
  status.SystemName = "Caf\x82 <Nord>";
  board.WriteFile("BBS/STATUS.DAT", BytesOf(status));
  qs::UserRecord user = qt::InstalledSysop();
  std::string users = BytesOf(user), names;
  for (int n = 1; n <= 12; ++n) {
    user.UserName = "USER " + std::to_string(n);
    user.SecurityLevel = n == 1 ? 255 : (n % 3 == 0 ? 50 : 10);
    users += BytesOf(user);
    qs::NameIndexEntry entry = qs::BuildDefaultNameEntry();
    entry.UserName = user.UserName.str();
    entry.UserNumber.set(static_cast<int16_t>(n));
    names += BytesOf(entry);
  }
  board.WriteFile("BBS/GFILES/USER.LST", users);
  board.WriteFile("BBS/GFILES/NAMES.LST", names);
  board.WriteFile("BBS/GFILES/ZLOG.DAT", history.bytes);
  std::string boards;
  for (const auto& [stem, limit] : {std::pair{"GENERAL", 30}, std::pair{"EMPTY", 0}}) {
    auto record = qc::ZeroRecord<qs::BoardRecord>();
    record.BaseName = stem;
    record.BoardTitle = std::string("T\x94pics & ") + stem;
    record.MaxMessages.set(static_cast<uint16_t>(limit));
    boards += BytesOf(record);
  }
  board.WriteFile("BBS/GFILES/BOARDS.DAT", boards);
  for (const auto& [stem, seed] : {std::pair{"GENERAL", 3u}, std::pair{"EMAIL", 4u}}) {
    auto messages = qt::bases::RandomMessages(seed, 60);
    for (size_t i = 0; i < messages.size(); ++i) messages[i].id = 100 + static_cast<uint32_t>(i);
    const auto base = qt::bases::Build(messages, 2);
    board.WriteFile(std::string("BBS/MSGS/") + stem + ".BRD", base.brd);
    board.WriteFile(std::string("BBS/MSGS/") + stem + ".MIX", base.mix);
  }
}

qt::RunResult Stats(const qt::Board& board, std::vector<std::string> args = {}) {
  return board.Run("quarnell-stats", std::move(args), "BBS");
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch directory outside the board, for the page.
struct OutsideDir {
  OutsideDir() : path(fs::temp_directory_path() / ("qst-e2e-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~OutsideDir() { fs::remove_all(path); }
  fs::path path;
};

// The text with every run of blanks and line ends as one blank: a sentence
// the output wraps at 80 columns reads as one line again.
std::string Flat(const std::string& text) {
  std::string flat;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && !flat.empty() && flat.back() == ' ') continue;
    flat += blank ? ' ' : c;
  }
  return flat;
}

// The widest line, in characters (UTF-8 continuation bytes take no column).
size_t WidestLine(const std::string& text) {
  size_t widest = 0, columns = 0;
  for (char c : text) {
    if (c == '\n') {
      widest = std::max(widest, columns);
      columns = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++columns;
    }
  }
  return std::max(widest, columns);
}

// The number behind "key": after `from` in the JSON.
int64_t JsonNumber(const std::string& json, size_t from, const std::string& key) {
  size_t at = json.find("\"" + key + "\": ", from);
  EXPECT_NE(at, std::string::npos) << key;
  return at == std::string::npos ? INT64_MIN : std::stoll(json.substr(at + key.size() + 4));
}

void ExpectJsonTotals(const std::string& json, const std::string& span, const hf::Values& expected) {
  const size_t at = json.find("\"" + span + "\": ");
  ASSERT_NE(at, std::string::npos) << span;
  const size_t totals = json.find("\"totals\": ", at);
  for (int c = 0; c < hf::kCounters; ++c) {
    EXPECT_EQ(JsonNumber(json, totals, kKeys[c]), expected[static_cast<size_t>(c)]) << span << " " << kKeys[c];
  }
}

// The summary line of a counter in the text: its four figures.
std::vector<std::string> TextFigures(const std::string& text, const std::string& title) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(title + "  ", 0) != 0 || line.find("│") != std::string::npos) continue;
    std::istringstream words(line.substr(title.size()));
    std::vector<std::string> figures;
    for (std::string word; words >> word;) figures.push_back(word);
    return figures;
  }
  ADD_FAILURE() << "no line for " << title;
  return {};
}

std::string Average(int64_t total, uint32_t days, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(total) / days);
  return text;
}

TEST(StatsProgram, TextJsonAndPageShowTheHistorysOwnFigures) {
  const hf::History history = TheHistory();
  qt::Board board;
  MakeBoard(board, history);

  qt::RunResult text = Stats(board);
  ASSERT_EQ(text.exit_code, 0) << text.out << text.err;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << "no colours in a pipe";
  EXPECT_NE(text.out.find("Caf\xc3\xa9 <Nord>"), std::string::npos);
  EXPECT_NE(text.out.find("Last night's run: 2005-03-04"), std::string::npos);
  // A terminal of 80 columns cuts no word: the output breaks its own lines.
  EXPECT_LE(WidestLine(text.out), 80u) << text.out;
  EXPECT_NE(Flat(text.out).find("History: 3,502 closed days in ZLOG.DAT, 2 of them without a readable date; it also "
                                "holds the installer's two starting records, which are no days "),
            std::string::npos)
      << text.out;
  for (int c = 0; c < hf::kCounters; ++c) {
    SCOPED_TRACE(kTitles[c]);
    const size_t i = static_cast<size_t>(c);
    const std::vector<std::string> expected = {std::to_string(history.last30[i]), Average(history.last30[i], 30, 1),
                                               std::to_string(history.all[i]),
                                               Average(history.all[i], history.days, 1)};
    EXPECT_EQ(TextFigures(text.out, kTitles[c]), expected);
  }
  EXPECT_NE(Flat(text.out).find("; all time " + history.busiest_all_shown + " "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("security level  10: 7"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("security level  50: 4"), std::string::npos);
  EXPECT_NE(text.out.find("Board #2 EMPTY (T\xc3\xb6pics & EMPTY): no message files yet"), std::string::npos);

  qt::RunResult json = Stats(board, {"--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(JsonNumber(json.out, 0, "records"), history.records);
  EXPECT_EQ(JsonNumber(json.out, 0, "days"), history.days);
  EXPECT_EQ(JsonNumber(json.out, 0, "installer_records"), 2);
  EXPECT_EQ(JsonNumber(json.out, 0, "undated"), 2);
  ExpectJsonTotals(json.out, "last_30", history.last30);
  ExpectJsonTotals(json.out, "all_time", history.all);
  const size_t busiest = json.out.find("\"busiest\": ", json.out.find("\"all_time\": "));
  EXPECT_EQ(JsonNumber(json.out, busiest, "record"), history.busiest_all);

  // The pack forecast is quarnell-check's, base by base.
  qt::RunResult check = board.Run("quarnell-check", {"--json"}, "BBS");
  for (const auto& [label, stem] : {std::pair{"Private Mail EMAIL", "EMAIL"}, std::pair{"Board #1 GENERAL", "GENERAL"}}) {
    SCOPED_TRACE(stem);
    const int64_t forecast = JsonNumber(check.out, check.out.find(std::string("\"name\": \"") + label), "pack_reclaims_bytes");
    const size_t base = json.out.find(std::string("\"base_name\": \"") + stem + "\"");
    EXPECT_EQ(JsonNumber(json.out, base, "pack_reclaims_bytes"), forecast);
    EXPECT_GT(forecast, 0);
    EXPECT_EQ(JsonNumber(json.out, base, "bytes"),
              static_cast<int64_t>(board.ReadFile(std::string("BBS/MSGS/") + stem + ".BRD").size() +
                                   board.ReadFile(std::string("BBS/MSGS/") + stem + ".MIX").size()));
  }

  OutsideDir outside;
  const std::string page_path = (outside.path / "index.html").string();
  qt::RunResult html = Stats(board, {"--html", page_path});
  ASSERT_EQ(html.exit_code, 0) << html.err;
  EXPECT_EQ(html.out, "") << "the page alone, for cron";
  const std::string page = ReadHostFile(page_path);
  EXPECT_NE(page.find("<h1>Caf\xc3\xa9 &lt;Nord&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p id=\"last-run\" class=\"warn\">Last night's run: <span class=\"day\">2005-03-04</span>, "),
            std::string::npos);
  const auto summary = hf::TableRows(page, "summary");
  ASSERT_EQ(summary.size(), static_cast<size_t>(hf::kCounters));
  for (int c = 0; c < hf::kCounters; ++c) {
    const size_t i = static_cast<size_t>(c);
    EXPECT_EQ(summary[i][1], hf::Grouped(history.last30[i])) << kKeys[c];
    EXPECT_EQ(summary[i][3], hf::Grouped(history.all[i])) << kKeys[c];
    const std::string average = Average(history.all[i], history.days, 1);  // as the text and the last day table
    const size_t point = average.find('.');
    EXPECT_EQ(summary[i][4], hf::Grouped(std::stoll(average.substr(0, point))) + average.substr(point)) << kKeys[c];
  }
}

// An interrupted pack's files beside a base, in each state its marker can
// mean: quarnell-stats and quarnell-check forecast from the pair the next
// pack packs, and the pack then leaves what they said.
TEST(StatsProgram, AfterAnInterruptedPackStatsCheckAndThePackAgree) {
  struct Case {
    const char* state;
    const char* brd;  // which pair's file stands under each name: old, work or none
    const char* mix;
    const char* pk1;
    const char* pk2;
  };
  const Case cases[] = {
      {"no rename happened", "old", "old", "work", "work"},
      {"the new .BRD in place", "work", "old", "none", "work"},
      {"the new .MIX in place", "old", "work", "work", "none"},
  };
  const auto old_pair = qt::bases::Build(qt::bases::RandomMessages(3, 60), 2);
  const auto work_pair = qt::bases::Build(qt::bases::RandomMessages(8, 25), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    qt::Board board;
    MakeBoard(board, TheHistory());
    const auto place = [&](const char* ext, const char* which, bool brd) {
      const std::string name = std::string("BBS/MSGS/GENERAL.") + ext;
      if (std::string(which) == "none") return;
      const auto& pair = std::string(which) == "old" ? old_pair : work_pair;
      board.WriteFile(name, brd ? pair.brd : pair.mix);
    };
    place("BRD", c.brd, true);
    place("MIX", c.mix, false);
    place("PK1", c.pk1, true);
    place("PK2", c.pk2, false);
    board.WriteFile("BBS/MSGS/GENERAL.PKR", "");

    const qt::RunResult stats = Stats(board, {"--json"});
    const qt::RunResult check = board.Run("quarnell-check", {"--json"}, "BBS");
    const size_t base = stats.out.find("\"base_name\": \"GENERAL\"");
    ASSERT_NE(base, std::string::npos) << stats.out;
    const int64_t bytes = JsonNumber(stats.out, base, "bytes");
    const int64_t reclaims = JsonNumber(stats.out, base, "pack_reclaims_bytes");
    EXPECT_EQ(reclaims,
              JsonNumber(check.out, check.out.find("\"name\": \"Board #1 GENERAL\""), "pack_reclaims_bytes"));

    const qt::RunResult pack = board.Run("duskwork", {"1", "p"}, "BBS", qt::kNow);
    ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    EXPECT_EQ(static_cast<int64_t>(board.ReadFile("BBS/MSGS/GENERAL.BRD").size() +
                                   board.ReadFile("BBS/MSGS/GENERAL.MIX").size()),
              bytes - reclaims);
  }
}

// What the whole next pack gives back, three ways: quarnell-stats' total,
// quarnell-check's and the bytes the pack then frees, over boards that list
// a base twice, pass one over, carry every marker an interrupted pack
// leaves, or stop the pack before it starts.
TEST(StatsProgram, StatsCheckAndThePackReclaimTheSameBytes) {
  enum Marker { kNoMarker, kNotStarted, kNewBrd, kNewMix, kOnlyMarker };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, uint16_t>> list;  // BOARDS.DAT: base and limit
    Marker marker;
    bool read_only_brd;
    bool mix_missing;
    int exit_code;  // of the pack
    // A name where the pack makes a work file: a directory, or (ending in
    // "!") a read-only file a stopped pack left behind. The night's proof
    // refuses either before the first change.
    const char* in_the_way = nullptr;
  };
  const Case cases[] = {
      {"a base listed twice", {{"GENERAL", 40}, {"CHAT", 0}, {"general", 12}}, kNoMarker, false, false, 0},
      {"a read-only .BRD", {{"GENERAL", 10}, {"CHAT", 5}}, kNoMarker, true, false, 0},
      {"a read-only .BRD listed twice", {{"GENERAL", 10}, {"CHAT", 5}, {"GENERAL", 3}}, kNoMarker, true, false, 0},
      {"no rename happened", {{"GENERAL", 20}, {"CHAT", 0}}, kNotStarted, false, false, 0},
      {"the new .BRD in place", {{"GENERAL", 20}, {"CHAT", 0}}, kNewBrd, false, false, 0},
      {"the new .MIX in place", {{"GENERAL", 20}, {"CHAT", 0}}, kNewMix, false, false, 0},
      {"only the marker", {{"GENERAL", 20}, {"CHAT", 0}}, kOnlyMarker, false, false, 0},
      {"a base missing", {{"MISSING", 5}, {"GENERAL", 0}, {"CHAT", 7}}, kNoMarker, false, false, 0},
      {"a .MIX missing", {{"GENERAL", 0}, {"CHAT", 7}}, kNoMarker, false, true, 2},
      {"a smaller limit first", {{"GENERAL", 12}, {"CHAT", 0}, {"General", 40}}, kNoMarker, false, false, 0},
      {"listed three times", {{"GENERAL", 30}, {"general", 0}, {"GeNeRaL", 7}}, kNewMix, false, false, 0},
      {"the private mail listed again", {{"EMAIL", 2}, {"GENERAL", 9}}, kNoMarker, false, false, 0},
      {"a name with a path", {{"..\\GENERAL", 4}, {"MSGS\\CHAT", 1}, {"GENERAL", 9}}, kNoMarker, false, false, 0},
      {"a marker of a listing twice", {{"CHAT", 2}, {"GENERAL", 20}, {"GENERAL", 6}}, kNotStarted, false, false, 0},
      {"a directory where a work file goes", {{"GENERAL", 20}, {"CHAT", 0}}, kNoMarker, false, false, 5, "GENERAL.PK1"},
      {"a read-only work file left", {{"GENERAL", 20}, {"CHAT", 0}}, kNoMarker, false, false, 5, "CHAT.PK2!"},
  };
  const auto old_pair = qt::bases::Build(qt::bases::RandomMessages(3, 90), 2);
  const auto work_pair = qt::bases::Build(qt::bases::RandomMessages(8, 25), 1);
  const auto chat = qt::bases::Build(qt::bases::RandomMessages(5, 40), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qt::Board board;
    MakeBoard(board, TheHistory());
    std::string boards;
    for (const auto& [stem, limit] : c.list) {
      auto record = qc::ZeroRecord<qs::BoardRecord>();
      record.BaseName = stem;
      record.MaxMessages.set(limit);
      boards += BytesOf(record);
    }
    board.WriteFile("BBS/GFILES/BOARDS.DAT", boards);
    const std::string msgs = "BBS/MSGS/";
    board.WriteFile(msgs + "CHAT.BRD", chat.brd);
    board.WriteFile(msgs + "CHAT.MIX", chat.mix);
    // GENERAL as the marker leaves it, and the pair the next pack sees.
    const bool new_brd = c.marker == kNewBrd || c.marker == kOnlyMarker;
    const bool new_mix = c.marker == kNewMix || c.marker == kOnlyMarker;
    board.WriteFile(msgs + "GENERAL.BRD", new_brd ? work_pair.brd : old_pair.brd);
    if (c.mix_missing) {
      fs::remove(board.Path(msgs + "GENERAL.MIX"));
    } else {
      board.WriteFile(msgs + "GENERAL.MIX", new_mix ? work_pair.mix : old_pair.mix);
    }
    if (c.marker == kNotStarted || c.marker == kNewMix) board.WriteFile(msgs + "GENERAL.PK1", work_pair.brd);
    if (c.marker == kNotStarted || c.marker == kNewBrd) board.WriteFile(msgs + "GENERAL.PK2", work_pair.mix);
    if (c.marker != kNoMarker) board.WriteFile(msgs + "GENERAL.PKR", "");
    const bool general_is_new = c.marker == kNewBrd || c.marker == kNewMix || c.marker == kOnlyMarker;
    const auto& general = general_is_new ? work_pair : old_pair;
    if (c.read_only_brd) ::chmod(board.Path(msgs + "GENERAL.BRD").c_str(), 0444);
    std::string in_the_way = c.in_the_way == nullptr ? "" : c.in_the_way;
    if (!in_the_way.empty() && in_the_way.back() == '!') {
      in_the_way.pop_back();
      board.WriteFile(msgs + in_the_way, "left by a pack that stopped");
      ::chmod(board.Path(msgs + in_the_way).c_str(), 0444);
    } else if (!in_the_way.empty()) {
      fs::create_directory(board.Path(msgs + in_the_way));
    }
    const auto pair_bytes = [&](const char* stem) {
      int64_t bytes = 0;
      for (const char* ext : {".BRD", ".MIX"}) {
        const std::string name = msgs + stem + ext;
        if (board.Exists(name)) bytes += static_cast<int64_t>(board.ReadFile(name).size());
      }
      return bytes;
    };
    const int64_t before = static_cast<int64_t>(general.brd.size() + (c.mix_missing ? 0 : general.mix.size())) +
                           pair_bytes("CHAT") + pair_bytes("EMAIL");

    // Both say that something needs the sysop (exit code 1) where a file
    // is missing or refuses writing.
    const qt::RunResult stats = Stats(board, {"--json"});
    ASSERT_NE(stats.exit_code, 2) << stats.err;
    const qt::RunResult check = board.Run("quarnell-check", {"--json"}, "BBS");
    ASSERT_NE(check.exit_code, 2) << check.err;
    const int64_t by_stats = JsonNumber(stats.out, stats.out.rfind("\"pack_reclaims_bytes\": "), "pack_reclaims_bytes");
    const int64_t by_check = JsonNumber(check.out, check.out.find("\"kind\": \"boards\""), "pack_reclaims_bytes");
    const qt::RunResult pack = board.Run("duskwork", {"1", "p"}, "BBS", qt::kNow);
    EXPECT_EQ(pack.exit_code, c.exit_code) << pack.out << pack.err;
    const int64_t done = before - pair_bytes("GENERAL") - pair_bytes("CHAT") - pair_bytes("EMAIL");
    EXPECT_EQ(by_stats, done);
    EXPECT_EQ(by_check, done);
    if (c.exit_code == 0) {
      EXPECT_GT(done, 0);
    }
    if (!in_the_way.empty()) {
      // The check names the file that stops the night.
      EXPECT_EQ(check.exit_code, 1);
      EXPECT_NE(check.out.find("MSGS\\\\" + in_the_way), std::string::npos) << check.out;
    }
  }
}

// A base the pack stops on part-way (a header past the end of its .BRD):
// how much the night gives back depends on what it had committed, so
// neither program gives a whole figure, and the page says where it stops.
TEST(StatsProgram, APackThatStopsPartWayHasNoWholeFigure) {
  qt::Board board;
  MakeBoard(board, TheHistory());
  auto broken = qt::bases::Build(qt::bases::RandomMessages(5, 10), 1);
  qs::MessageIndexEntry entry;
  std::memcpy(&entry, broken.mix.data(), sizeof entry);
  entry.EntryFlags.insert(qs::kActive);
  entry.HeaderPos.set(1 << 24);
  std::memcpy(broken.mix.data(), &entry, sizeof entry);
  board.WriteFile("BBS/MSGS/EMPTY.BRD", broken.brd);
  board.WriteFile("BBS/MSGS/EMPTY.MIX", broken.mix);

  const qt::RunResult json = Stats(board, {"--json"});
  EXPECT_NE(json.out.find("],\n \"pack_reclaims_bytes\": null}"), std::string::npos) << json.out;
  const qt::RunResult check = board.Run("quarnell-check", {"--json"}, "BBS");
  const size_t boards = check.out.find("\"kind\": \"boards\"");
  ASSERT_NE(boards, std::string::npos);
  EXPECT_EQ(check.out.substr(boards, check.out.find('}', boards) - boards).find("pack_reclaims_bytes"), std::string::npos);
  OutsideDir outside;
  const std::string page_path = (outside.path / "index.html").string();
  Stats(board, {"--html", page_path});
  EXPECT_NE(ReadHostFile(page_path).find("The next pack stops with a run-time error at Board #2;"), std::string::npos);
  EXPECT_NE(board.Run("duskwork", {"1", "p"}, "BBS", qt::kNow).exit_code, 0);
}

TEST(StatsProgram, EveryChartsTableHoldsTheDaysAndYears) {
  const hf::History history = TheHistory();
  qt::Board board;
  MakeBoard(board, history);
  OutsideDir outside;
  const std::string page_path = (outside.path / "stats.html").string();
  ASSERT_EQ(Stats(board, {"--html", page_path}).exit_code, 0);
  const std::string page = ReadHostFile(page_path);
  hf::ExpectEveryChartTable(page, history);
  // Self-contained: nothing to fetch, nothing to run.
  for (const char* outside_ref : {"<script", "http:", "https:", " src=", "@import", "<link"}) {
    EXPECT_EQ(page.find(outside_ref), std::string::npos) << outside_ref;
  }
  for (size_t at = page.find("url("); at != std::string::npos; at = page.find("url(", at + 1)) {
    EXPECT_EQ(page[at + 4], '#') << page.substr(at, 40);
  }
  for (size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 1)) {
    EXPECT_EQ(page[at + 6], '#') << page.substr(at, 40);
  }
}

TEST(StatsProgram, EveryCommandLeavesTheBoardAsItWas) {
  qt::Board board;
  MakeBoard(board, TheHistory());
  qt::AgeBoard(board);
  // A read-only file too: the program must not need to open anything for writing.
  ::chmod(board.Path("BBS/GFILES/ZLOG.DAT").c_str(), 0444);
  const auto before = qt::StampedSnapshot(board);
  OutsideDir outside;
  const std::vector<std::vector<std::string>> commands = {
      {}, {"--ascii"}, {"--json"}, {"--html", (outside.path / "p.html").string()}, {"--help"}, {"-x"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    qt::RunResult run = Stats(board, args);
    EXPECT_NE(run.exit_code, 1) << run.out << run.err;
    EXPECT_TRUE(qt::StampedSnapshot(board) == before) << "the run changed the board";
  }
}

// A USER.LST or BOARDS.DAT that ends inside a record: the whole records
// are counted, and the cut one is said (it used to be dropped without a word).
TEST(StatsProgram, ARecordCutByTheEndOfTheFileIsSaid) {
  struct Row {
    const char* file;
    const char* said;
    const char* still;  // a figure of the whole records
  } rows[] = {
      {"BBS/GFILES/USER.LST",
       "USER.LST (C:\\BBS\\GFILES\\USER.LST): partial record of 12 bytes at the end (a record is 893 bytes), not "
       "counted",
       "security level  10: 7"},
      {"BBS/GFILES/BOARDS.DAT",
       "BOARDS.DAT (C:\\BBS\\GFILES\\BOARDS.DAT): partial record of 12 bytes at the end (a record is 256 bytes), "
       "not counted",
       "Board #2 EMPTY"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    qt::Board board;
    MakeBoard(board, TheHistory());
    board.WriteFile(row.file, board.ReadFile(row.file) + std::string(12, 'x'));
    qt::RunResult run = Stats(board);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(Flat(run.out).find(row.said), std::string::npos) << run.out;
    EXPECT_LE(WidestLine(run.out), 80u) << run.out;
    EXPECT_NE(run.out.find(row.still), std::string::npos) << run.out;
  }
}

// Two host names of one DOS name: the reports name both, as duskwork does,
// not a bare "access is denied".
TEST(StatsProgram, TwoSpellingsOfTheSystemRecordAreBothNamedByTheReports) {
  qt::Board board;
  MakeBoard(board, TheHistory());
  board.WriteFile("BBS/status.dat", board.ReadFile("BBS/STATUS.DAT"));
  for (const char* program : {"quarnell-stats", "quarnell-check"}) {
    SCOPED_TRACE(program);
    qt::RunResult run = board.Run(program, {}, "BBS");
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("access is denied: host names STATUS.DAT and status.dat are one DOS name"),
              std::string::npos)
        << run.out << run.err;
  }
}

TEST(StatsProgram, ArgumentsRefusalsAndOutputErrors) {
  qt::Board board;
  MakeBoard(board, TheHistory());
  qt::RunResult help = Stats(board, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: quarnell-stats [--ascii] [--json] [--html FILE]"), std::string::npos);
  EXPECT_EQ(Stats(board, {"--version"}).out, "quarnell-stats 4.4.0\n");
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"-x"}, {"--html"}}) {
    qt::RunResult unknown = Stats(board, bad);
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("Usage: quarnell-stats"), std::string::npos) << unknown.err;
  }
  qt::ExpectRefusalsOfTheSetup(board, "quarnell-stats");

  qt::RunOptions full;
  full.cwd = board.Path("BBS");
  full.env = {{"QUARNELL_DRIVES", board.drives()}};
  full.args = {"-c", "exec \"$0\" --json >/dev/full", qt::ProgramPath("quarnell-stats")};
  qt::RunResult cannot_write = qt::RunProgram("/bin/sh", full);
  EXPECT_EQ(cannot_write.exit_code, 2);
  EXPECT_NE(cannot_write.err.find("could not be written"), std::string::npos) << cannot_write.err;

  OutsideDir outside;
  qt::RunResult no_dir = Stats(board, {"--html", (outside.path / "missing" / "p.html").string()});
  EXPECT_EQ(no_dir.exit_code, 2);
  EXPECT_NE(no_dir.err.find("missing"), std::string::npos) << no_dir.err;
  // A named pipe at the page's path is refused and stays (a device alike).
  const std::string pipe = (outside.path / "pipe.html").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  qt::RunResult onto_pipe = Stats(board, {"--html", pipe});
  EXPECT_EQ(onto_pipe.exit_code, 2);
  EXPECT_NE(onto_pipe.err.find(pipe + " is a named pipe, not a file"), std::string::npos) << onto_pipe.err;
  EXPECT_TRUE(fs::is_fifo(pipe));

  // A history that cannot be read is named; the rest is still shown.
  fs::remove(board.Path("BBS/GFILES/ZLOG.DAT"));
  qt::RunResult partly = Stats(board);
  EXPECT_EQ(partly.exit_code, 1);
  EXPECT_NE(partly.out.find("PROBLEM ZLOG.DAT can't be read"), std::string::npos) << partly.out;
  EXPECT_NE(partly.out.find("security level  10: 7"), std::string::npos);

  // An empty GfilesPath would name files in the home directory: nothing is read there.
  std::string status = board.ReadFile("BBS/STATUS.DAT");
  status[0] = 0;
  board.WriteFile("BBS/STATUS.DAT", status);
  board.WriteFile("BBS/ZLOG.DAT", TheHistory().bytes);
  qt::RunResult no_gfiles = Stats(board, {"--json"});
  EXPECT_EQ(no_gfiles.exit_code, 1);
  EXPECT_NE(no_gfiles.out.find("status.dat names no GFILES directory"), std::string::npos) << no_gfiles.out;
  EXPECT_NE(no_gfiles.out.find("\"history\": null"), std::string::npos);
}

}  // namespace
