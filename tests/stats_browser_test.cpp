// The page in a real browser: headless Chromium, with no network, loads it
// from a file; the DOM it builds must hold every chart's numbers, and at a
// phone's width and a desktop's the page must not scroll sideways.
// Skipped where Chromium is not installed (CI installs it).
//
// Then measured and validated: tests/web/check-page.mjs drives Chromium
// with the validators installed by `npm ci` from tests/web into the build
// tree's web/ directory. Skipped where they are not installed, unless
// QUARNELL_WEB_CHECKS=required (as CI sets it).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"
#include "store/status.h"
#include "tests/support/board.h"
#include "tests/support/generatedhistory.h"
#include "tests/support/installedboard.h"
#include "tests/support/messagebases.h"

namespace {
namespace fs = std::filesystem;

std::string Chromium() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = Chromium();
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
    dir_ = fs::temp_directory_path() / ("qst-browser-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // One headless run with a profile of its own, every outside address
  // unresolvable and a proxy that leads nowhere.
  qt::RunResult Browse(std::vector<std::string> args) {
    static int profile = 0;
    qt::RunOptions options;
    options.args = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync",
                    "--user-data-dir=" + (dir_ / ("profile" + std::to_string(++profile))).string(),
                    "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9"};
    if (::geteuid() == 0) options.args.push_back("--no-sandbox");
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"HOME", dir_.string()}};
    options.timeout_seconds = 120;
    return qt::RunProgram(chromium_, options);
  }

  std::string chromium_;
  fs::path dir_;
};

// A board whose only figures are the generated history.
std::string WritePage(const qt::history::History& history, const fs::path& page) {
  qt::Board board;
  for (const char* dir : {"GFILES", "MSGS"}) board.MakeDirs(std::string("BBS/") + dir);
  qs::InstallPathSet paths{"C:\\BBS\\GFILES\\", "C:\\BBS\\MSGS\\", "", "", "", "", "", "", ""};
  qs::StatusRecord status = qs::BuildDefaultStatus(paths, "QUILT", "CANDLE");
  status.LastRunDate = "03/04/05";
  board.WriteFile("BBS/STATUS.DAT", qt::BytesOf(status));
  board.WriteFile("BBS/GFILES/ZLOG.DAT", history.bytes);
  qt::RunResult run = board.Run("quarnell-stats", {"--html", page.string()}, "BBS");
  EXPECT_LE(run.exit_code, 1) << run.err;
  return Read(page);
}

uint32_t PngWidth(const std::string& png) {
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return 0;
  const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(png[at])); };
  return byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
}

TEST_F(BrowserTest, TheDomHoldsEveryChartsNumbersAndNoWidthScrollsSideways) {
  std::tm first{};
  first.tm_year = 96, first.tm_mon = 0, first.tm_mday = 10;
  const qt::history::History history = qt::history::Generate(2500, first);
  const fs::path page = dir_ / "stats.html";
  const std::string html = WritePage(history, page);
  ASSERT_FALSE(html.empty());

  qt::RunResult dom = Browse({"--dump-dom", "file://" + page.string()});
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  EXPECT_NE(dom.out.find("<svg class=\"chart\""), std::string::npos);
  qt::history::ExpectEveryChartTable(dom.out, history);

  // The widths are measured by a copy of the page with a probe that tells
  // its frame's scroll width; the page itself carries no script. A page that
  // is too wide on purpose shows that the probe can fail.
  const std::string probe =
      "<script>parent.postMessage(location.pathname.split('/').pop() + ' ' + "
      "document.documentElement.scrollWidth + ' ' + window.innerWidth, '*');</script></body>";
  std::string measured = html;
  measured.replace(measured.rfind("</body>"), 7, probe);
  Write(dir_ / "probe.html", measured);
  Write(dir_ / "wide.html", "<!DOCTYPE html><html><body><div style=\"width:2000px\">x</div>" + probe + "</html>");
  Write(dir_ / "frames.html",
        "<!DOCTYPE html><html><body style=\"margin:0\">"
        "<iframe src=\"probe.html\" style=\"width:390px;height:700px;border:0\"></iframe>"
        "<iframe src=\"probe.html\" style=\"width:1280px;height:700px;border:0\"></iframe>"
        "<iframe src=\"wide.html\" style=\"width:390px;height:100px;border:0\"></iframe>"
        "<pre id=\"widths\"></pre><script>addEventListener('message', e => "
        "{ document.getElementById('widths').textContent += e.data + ';'; });</script></body></html>");
  qt::RunResult frames = Browse({"--window-size=1400,900", "--virtual-time-budget=10000", "--dump-dom",
                                 "file://" + (dir_ / "frames.html").string()});
  ASSERT_EQ(frames.exit_code, 0) << frames.err;
  const size_t at = frames.out.find("<pre id=\"widths\">");
  ASSERT_NE(at, std::string::npos);
  const std::string widths = frames.out.substr(at + 17, frames.out.find("</pre>", at) - at - 17);
  std::vector<std::vector<int>> seen;
  for (size_t from = 0, end; (end = widths.find(';', from)) != std::string::npos; from = end + 1) {
    const std::string one = widths.substr(from, end - from);
    int scroll = 0, inner = 0;
    char name[32] = {};
    ASSERT_EQ(std::sscanf(one.c_str(), "%31s %d %d", name, &scroll, &inner), 3) << one;
    seen.push_back({std::string(name) == "wide.html", scroll, inner});
  }
  ASSERT_EQ(seen.size(), 3u) << widths;
  for (const auto& frame : seen) {
    if (frame[0]) {
      EXPECT_GT(frame[1], frame[2]) << "the probe sees a page that is too wide";
    } else {
      EXPECT_LE(frame[1], frame[2]) << "the page scrolls sideways at " << frame[2] << " pixels: " << widths;
    }
  }

  for (int width : {390, 1280}) {
    const fs::path shot = dir_ / ("shot" + std::to_string(width) + ".png");
    qt::RunResult run = Browse({"--window-size=" + std::to_string(width) + ",1600", "--screenshot=" + shot.string(),
                                "file://" + page.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(PngWidth(Read(shot)), static_cast<uint32_t>(width));
  }
}

// A fresh board on a phone: its bases have no message files yet and long
// titles, and the table of bases still fits the screen, with nothing of
// it hidden to the right of its scrolling box.
TEST_F(BrowserTest, OnAPhoneAFreshBoardsBasesFitTheScreen) {
  qt::Board board;
  qt::MakeInstalledDirs(board);
  board.WriteFile("BBS/STATUS.DAT", qt::BytesOf(qt::InstalledStatus()));
  board.WriteFile("BBS/GFILES/USER.LST", qt::BytesOf(qt::InstalledSysop()) + qt::BytesOf(qt::InstalledSysop()));
  std::string boards;
  for (const char* stem : {"GENERAL", "SYSOPS", "PROGRAMMING"}) {
    auto record = qc::ZeroRecord<qs::BoardRecord>();
    record.BaseName = stem;
    record.BoardTitle = std::string("General discussion and ") + stem;
    boards += qt::BytesOf(record);
  }
  board.WriteFile("BBS/GFILES/BOARDS.DAT", boards);
  const fs::path page = dir_ / "fresh.html";
  const qt::RunResult run = board.Run("quarnell-stats", {"--html", page.string()}, "BBS");
  ASSERT_LE(run.exit_code, 1) << run.err;

  std::string measured = Read(page);
  measured.replace(measured.rfind("</body>"), 7,
                   "<script>const b = document.querySelector('#bases').parentElement; "
                   "parent.postMessage(b.scrollWidth + ' ' + b.clientWidth, '*');</script></body>");
  Write(dir_ / "probe.html", measured);
  Write(dir_ / "frames.html",
        "<!DOCTYPE html><html><body style=\"margin:0\">"
        "<iframe src=\"probe.html\" style=\"width:360px;height:700px;border:0\"></iframe>"
        "<pre id=\"widths\"></pre><script>addEventListener('message', e => "
        "{ document.getElementById('widths').textContent += e.data; });</script></body></html>");
  const qt::RunResult frames = Browse({"--window-size=800,900", "--virtual-time-budget=10000", "--dump-dom",
                                       "file://" + (dir_ / "frames.html").string()});
  ASSERT_EQ(frames.exit_code, 0) << frames.err;
  const size_t at = frames.out.find("<pre id=\"widths\">");
  ASSERT_NE(at, std::string::npos);
  int scroll = 0, client = 0;
  ASSERT_EQ(std::sscanf(frames.out.c_str() + at + 17, "%d %d", &scroll, &client), 2) << frames.out.substr(at);
  EXPECT_GT(client, 0);
  EXPECT_LE(scroll, client) << "the table of bases runs past the screen";
}

// A board of 3,400 nights as a sysop has it: users, more bases than the
// page lists open, the next pack reclaiming from them, and an 80-character
// name with markup in it.
std::string WriteBusyBoardsPage(const qt::history::History& history, const fs::path& page) {
  qt::Board board;
  qt::MakeInstalledDirs(board);
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = "03/04/05";
  status.SystemName = "The <Nightowl> & \"Friends\" Bulletin Board: files, mail, doors & more, since 1989!";
  board.WriteFile("BBS/STATUS.DAT", qt::BytesOf(status));
  std::string users = qt::BytesOf(qt::InstalledSysop());
  qs::UserRecord user = qt::InstalledSysop();
  for (int n = 1; n <= 40; ++n) {
    user.SecurityLevel = n == 1 ? 255 : 10;
    users += qt::BytesOf(user);
  }
  board.WriteFile("BBS/GFILES/USER.LST", users);
  board.WriteFile("BBS/GFILES/ZLOG.DAT", history.bytes);
  std::vector<std::string> stems = {"GENERAL", "FILES", "SYSOP"};
  for (int n = 1; n <= 12; ++n) stems.push_back("AREA" + std::to_string(n));
  std::string boards;
  for (const std::string& stem : stems) {
    auto record = qc::ZeroRecord<qs::BoardRecord>();
    record.BaseName = stem;
    record.BoardTitle = "About " + stem;
    boards += qt::BytesOf(record);
  }
  board.WriteFile("BBS/GFILES/BOARDS.DAT", boards);
  stems.insert(stems.begin(), "EMAIL");
  uint32_t seed = 1;
  for (const std::string& stem : stems) {
    const auto base = qt::bases::Build(qt::bases::RandomMessages(seed++, 40), 2);
    board.WriteFile(std::string("BBS/MSGS/") + stem + ".BRD", base.brd);
    board.WriteFile(std::string("BBS/MSGS/") + stem + ".MIX", base.mix);
  }
  qt::RunResult run = board.Run("quarnell-stats", {"--html", page.string()}, "BBS");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return Read(page);
}

// What check-page.mjs measured: name, value and what it names.
struct Measured {
  double value = 0;
  std::string detail;
};

TEST_F(BrowserTest, AtPhoneAndDesktopWidthsThePageIsShortReadableAndValid) {
  const fs::path tools = fs::path(QUARNELL_BINARY_DIR) / "web" / "node_modules";
  const char* required = std::getenv("QUARNELL_WEB_CHECKS");
  std::string node;
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"}) {
    if (node.empty() && ::access(candidate, X_OK) == 0) node = candidate;
  }
  bool installed = !node.empty();
  for (const char* package : {"lighthouse", "html-validate", "axe-core", "puppeteer-core"}) {
    installed = installed && fs::exists(tools / package / "package.json");
  }
  if (!installed) {
    if (required && std::string(required) == "required") FAIL() << "node or the validators under " << tools << " are missing";
    GTEST_SKIP() << "node or the validators are not installed (npm ci in " << tools.parent_path() << ")";
  }
  // The script beside the modules it imports, in this test's scratch directory.
  fs::copy_file(fs::path(QUARNELL_SOURCE_DIR) / "tests" / "web" / "check-page.mjs", dir_ / "check-page.mjs");
  fs::create_directory_symlink(tools, dir_ / "node_modules");

  std::tm first{};
  first.tm_year = 95, first.tm_mon = 8, first.tm_mday = 1;
  const fs::path page = dir_ / "stats.html";
  ASSERT_FALSE(WriteBusyBoardsPage(qt::history::Generate(3400, first), page).empty());
  qt::RunOptions options;
  options.args = {(dir_ / "check-page.mjs").string(), page.string(), chromium_, dir_.string()};
  options.env = {{"HOME", dir_.string()}};
  options.timeout_seconds = 600;
  const qt::RunResult run = qt::RunProgram(node, options);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  std::map<std::string, Measured> measured;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    Measured m;
    words >> name >> m.value;
    std::getline(words, m.detail);
    measured[name] = m;
  }
  const auto expect = [&](const std::string& name, auto check, const char* what) {
    ASSERT_EQ(measured.count(name), 1u) << name << " not measured:\n" << run.out;
    EXPECT_TRUE(check(measured[name].value)) << name << " " << measured[name].value << measured[name].detail << ": " << what;
  };
  const auto zero = [](double v) { return v == 0; };
  expect("html-validate-errors", zero, "no error of the recommended and document presets");
  for (const char* scheme : {"light", "dark"}) {
    for (int width : {360, 390, 1280}) {
      const std::string tag = std::string(scheme) + "-" + std::to_string(width);
      expect("scroll-" + tag, [](double v) { return v <= 0; }, "nothing scrolls sideways");
      expect("charts-" + tag, [](double v) { return v == 33; }, "three views of eleven counters");
      expect("charts-without-axes-" + tag, zero, "every chart has values and dates on its axes");
      expect("narrowest-bar-" + tag, [](double v) { return v >= 2; }, "no bar under 2 pixels");
      expect("bar-contrast-" + tag, [](double v) { return v >= 3; }, "bars 3:1 against the chart");
      expect("negative-bar-contrast-" + tag, [](double v) { return v >= 3; }, "negative bars 3:1 too");
      expect("open-tables-" + tag, zero, "the tables wait behind a click");
      if (width == 360) continue;
      expect("axe-violations-" + tag, zero, "axe-core finds nothing");
      expect("first-screen-missing-" + tag, zero, "the summary fits the first screen");
    }
    expect("height-" + std::string(scheme) + "-1280", [](double v) { return v <= 6000; }, "at most 6,000 px tall");
  }
  expect("printed-pages", [](double v) { return v >= 1 && v <= 12; }, "at most 12 A4 pages");
  if (measured["headings-alone-at-foot"].value < 0 && !(required && std::string(required) == "required")) {
    std::cout << "pdftotext (poppler-utils) is not installed: headings at a page's foot not checked\n";
  } else {
    expect("headings-alone-at-foot", zero, "no heading alone at a printed page's foot");
  }
  for (const char* category : {"lighthouse-seo", "lighthouse-accessibility", "lighthouse-best-practices"}) {
    expect(category, [](double v) { return v == 100; }, "Lighthouse scores 100");
  }
}

}  // namespace
