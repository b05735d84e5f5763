// The README is the newcomer's path: its commands must run as written. Each sh
// block runs in a scratch home directory with the built programs on PATH; a
// comment "<!-- readme-test: ... -->" right before a block says how:
//   skip, REASON                   not run (it needs root, or builds a tree)
//   board, ...                     run in a home that holds a board at ~/dos/BBS
//   demo, ...                      run from the repository root on the test build
//                                  (QUARNELL_DEMO_BIN), its scratch board in TMPDIR
//   same as dist/FILE              an excerpt of a shipped file, compared with it
// The crontab lines, of the README and of dist/crontab.example, are run the
// way cron runs them: their command under /bin/sh.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/sourcefiles.h"

namespace {

using qt::SourceFile;
using qt::Lines;

namespace fs = std::filesystem;

struct Block {
  std::string info;    // the fence's info string: "sh", "crontab", "ini" ...
  std::string marker;  // what follows "readme-test:" in the comment before it
  std::string text;
  int line = 0;        // of the opening fence, for messages
};

std::string Trimmed(std::string text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

// The marker of a block is the readme-test comment that ends on the last
// non-blank line before its fence.
std::string MarkerBefore(const std::vector<std::string>& lines, size_t fence) {
  size_t end = fence;
  while (end > 0 && Trimmed(lines[end - 1]).empty()) --end;
  if (end == 0 || Trimmed(lines[end - 1]).find("-->") == std::string::npos) return "";
  std::string comment;
  for (size_t start = end; start-- > 0;) {
    comment = lines[start] + " " + comment;
    if (lines[start].find("<!--") != std::string::npos) break;
  }
  const std::string key = "<!-- readme-test:";
  const auto at = comment.find(key);
  if (at == std::string::npos) return "";
  return Trimmed(comment.substr(at + key.size(), comment.rfind("-->") - at - key.size()));
}

std::vector<Block> ReadmeBlocks() {
  const auto lines = Lines(SourceFile("README.md"));
  std::vector<Block> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("```", 0) != 0) continue;
    Block block{Trimmed(lines[i].substr(3)), MarkerBefore(lines, i), "", static_cast<int>(i + 1)};
    for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) block.text += lines[i] + "\n";
    blocks.push_back(block);
  }
  return blocks;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool ProgramsBuilt() {
  return access(qt::ProgramPath("duskwork").c_str(), X_OK) == 0 &&
         access(qt::ProgramPath("quarnell-install").c_str(), X_OK) == 0;
}

std::string SearchPath() { return std::string(QUARNELL_BINARY_DIR "/bin") + ":/usr/local/bin:/usr/bin:/bin"; }

// A scratch home directory: HOME for the commands, with the built programs
// found first on PATH.
struct Home {
  qt::Board scratch;

  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"HOME", scratch.root()}, {"PATH", SearchPath()}, {"QUARNELL_DRIVES", ""}, {"QUARNELL_DOSBOX_CONF", ""}};
  }

  // A board installed with every default, its home directory at
  // <drive root>/BBS (C:\BBS).
  void InstallBoard(const std::string& drive_root) const {
    fs::create_directories(scratch.Path(drive_root + "/BBS"));
    qt::RunOptions install;
    install.cwd = scratch.Path(drive_root + "/BBS");
    install.env = Environment();
    install.env.push_back({"QUARNELL_DRIVES", "C=" + scratch.Path(drive_root)});
    install.stdin_bytes = std::string(9, '\r');
    const auto run = qt::RunProgram(qt::ProgramPath("quarnell-install"), install);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // The emulator's configuration that the examples name: DOSBox's own in
    // the home directory, and one beside the drive.
    const std::string conf = "[autoexec]\nmount c " + scratch.Path(drive_root) + " -nocachedir\nc:\ncd \\BBS\n";
    scratch.MakeDirs(".dosbox");
    scratch.WriteFile(".dosbox/dosbox-0.74-3.conf", conf);
    scratch.WriteFile(drive_root + "/dosbox.conf", conf);
  }

  qt::RunResult Shell(const std::string& shell, const std::string& script,
                      std::vector<std::pair<std::string, std::string>> extra_env = {},
                      std::string cwd = "") const {
    qt::RunOptions options;
    options.args = {"-c", shell == "/bin/bash" ? "set -eo pipefail\n" + script : script};
    options.cwd = cwd.empty() ? scratch.root() : cwd;
    options.env = Environment();
    options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
    // The installer reads its keys from here: Enter at every question.
    options.stdin_bytes = std::string(9, '\r');
    return qt::RunProgram(shell, options);
  }

  // The names in a host directory, upper-cased as DOS shows them.
  std::set<std::string> DosNames(const std::string& relative) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.Path(relative))) {
      std::string name = entry.path().filename().string();
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
      names.insert(name);
    }
    return names;
  }
};

// A search path of the system's directories with one program left out: a
// directory of links to everything else, below the scratch home.
std::string SearchPathWithout(const Home& home, const std::string& left_out) {
  const std::string farm = home.scratch.Path("path-without-" + left_out);
  fs::create_directories(farm);
  for (const char* directory : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(directory, missing)) {
      const std::string name = entry.path().filename().string();
      std::error_code taken;  // the first directory on the path wins, as for the shell
      if (name != left_out) fs::create_symlink(entry.path(), farm + "/" + name, taken);
    }
  }
  return std::string(QUARNELL_BINARY_DIR "/bin:") + farm;
}

TEST(Readme, EveryShellBlockThatIsNotMarkedRunsAsWritten) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "duskwork or quarnell-install is not built";
  int ran = 0;
  for (const auto& block : ReadmeBlocks()) {
    if (block.info != "sh" || StartsWith(block.marker, "skip")) continue;
    SCOPED_TRACE("README.md line " + std::to_string(block.line) + ":\n" + block.text);
    Home home;
    if (StartsWith(block.marker, "board")) home.InstallBoard("dos");
    // The demo dates its board itself: it runs where there is no faketime.
    const auto run = StartsWith(block.marker, "demo")
                         ? home.Shell("/bin/bash", block.text,
                                      {{"QUARNELL_DEMO_BIN", QUARNELL_BINARY_DIR "/bin"},
                                       {"TMPDIR", home.scratch.root()},
                                       {"PATH", SearchPathWithout(home, "faketime")},
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
                                      QUARNELL_SOURCE_DIR)
                         : home.Shell("/bin/bash", block.text);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Runtime error"), std::string::npos) << run.out;
    ++ran;
  }
  // The demo, the drive map, the nightly runs and the install at least.
  EXPECT_GE(ran, 4);
}

TEST(Readme, EveryBlockHasAKnownMarker) {
  for (const auto& block : ReadmeBlocks()) {
    const auto& marker = block.marker;
    EXPECT_TRUE(marker.empty() || StartsWith(marker, "skip, ") || StartsWith(marker, "board") ||
                StartsWith(marker, "demo") || StartsWith(marker, "same as dist/"))
        << "README.md line " << block.line << ": " << marker;
  }
}

// Cron hands each command to /bin/sh with HOME set and the crontab's own
// variables. PATH is left to the test, so that the built programs are run.
qt::RunResult RunCrontab(const Home& home, const std::string& crontab, const std::string& from,
                         const std::string& to) {
  std::vector<std::pair<std::string, std::string>> env;
  std::string commands;
  for (std::string line : Lines(crontab)) {
    for (auto at = line.find(from); !from.empty() && at != std::string::npos; at = line.find(from, at + to.size())) {
      line.replace(at, from.size(), to);
    }
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq != std::string::npos && line.find(' ') > eq) {
      if (line.substr(0, eq) != "PATH") env.push_back({line.substr(0, eq), line.substr(eq + 1)});
      continue;
    }
    std::istringstream fields(line);
    std::string minute, hour, day, month, weekday;
    fields >> minute >> hour >> day >> month >> weekday;
    EXPECT_EQ(minute + " " + hour, "0 4") << line;
    std::string command;
    std::getline(fields, command);
    commands += Trimmed(command) + "\n";
  }
  EXPECT_FALSE(commands.empty()) << crontab;
  return home.Shell("/bin/sh", commands, env);
}

TEST(Readme, CrontabLinesRunEveryNodeUnderSh) {
  if (!ProgramsBuilt()) GTEST_SKIP() << "duskwork or quarnell-install is not built";
  const std::set<std::string> closed_logs = {"S1OP1.LOG", "S2OP1.LOG", "S3OP1.LOG"};

  for (const auto& block : ReadmeBlocks()) {
    if (block.info != "crontab") continue;
    SCOPED_TRACE("README.md line " + std::to_string(block.line));
    Home home;
    home.InstallBoard("dos");
    const auto run = RunCrontab(home, block.text, "", "");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto trap = home.DosNames("dos/BBS/TRAP");
    EXPECT_TRUE(std::includes(trap.begin(), trap.end(), closed_logs.begin(), closed_logs.end())) << run.out;
  }

  // The shipped example names /srv/bbs: here it is the scratch drive root.
  Home home;
  home.InstallBoard("srv");
  const auto run = RunCrontab(home, SourceFile("dist/crontab.example"), "/srv/bbs", home.scratch.Path("srv"));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const auto trap = home.DosNames("srv/BBS/TRAP");
  EXPECT_TRUE(std::includes(trap.begin(), trap.end(), closed_logs.begin(), closed_logs.end())) << run.out;
}

// The directives and commented-out directives of a unit file, without its
// explanations.
std::vector<std::string> UnitDirectives(const std::string& text) {
  std::vector<std::string> directives;
  for (const auto& line : Lines(text)) {
    const auto trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed == "#" || StartsWith(trimmed, "# ")) continue;
    directives.push_back(trimmed);
  }
  return directives;
}

TEST(Readme, UnitsShownAreTheShippedOnes) {
  int compared = 0;
  for (const auto& block : ReadmeBlocks()) {
    if (!StartsWith(block.marker, "same as ")) continue;
    const std::string file = block.marker.substr(std::string("same as ").size());
    EXPECT_EQ(UnitDirectives(block.text), UnitDirectives(SourceFile(file))) << "README.md line " << block.line;
    ++compared;
  }
  EXPECT_EQ(compared, 4);
}

// The package test verifies the installed units in CI; this catches a unit
// that does not parse on every build, with the program named by full path
// and no look-up of the manual page, because neither is installed here.
TEST(Units, ParseWithSystemdAnalyze) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (access(analyze.c_str(), X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  if (access(qt::ProgramPath("duskwork").c_str(), X_OK) != 0) GTEST_SKIP() << "duskwork is not built";
  qt::Board scratch;
  std::string service = SourceFile("dist/quarnell-duskwork.service");
  for (auto at = service.find("ExecStart=duskwork"); at != std::string::npos;
       at = service.find("ExecStart=duskwork", at + 1)) {
    service.replace(at, std::string("ExecStart=duskwork").size(), "ExecStart=" + qt::ProgramPath("duskwork"));
  }
  // The example lines a sysop turns on are to parse as well.
  for (auto at = service.find("\n#ExecStopPost="); at != std::string::npos; at = service.find("\n#ExecStopPost=", at)) {
    service.erase(at + 1, 1);
  }
  scratch.WriteFile("quarnell-duskwork.service", service);
  scratch.WriteFile("quarnell-duskwork.timer", SourceFile("dist/quarnell-duskwork.timer"));
  qt::RunOptions verify;
  verify.args = {"verify", "--man=no", "./quarnell-duskwork.service", "./quarnell-duskwork.timer"};
  verify.cwd = scratch.root();
  const auto run = qt::RunProgram(analyze, verify);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("quarnell-duskwork"), std::string::npos) << run.err;
}

// The unit's line for the further nodes, as systemd runs it ($$ is one $):
// every node has its turn when one before it fails, and the line still
// fails then, so that the unit shows the failure.
TEST(Units, EveryFurtherNodeRunsWhenOneFails) {
  const std::string service = SourceFile("dist/quarnell-duskwork.service");
  const std::string marker = "\n#ExecStopPost=";
  const auto at = service.find(marker);
  ASSERT_NE(at, std::string::npos);
  const auto begin = at + marker.size();
  std::string line = service.substr(begin, service.find('\n', begin) - begin);
  ASSERT_EQ(service.find(marker, begin), std::string::npos) << "one line for all further nodes";
  for (auto dollar = line.find("$$"); dollar != std::string::npos; dollar = line.find("$$", dollar + 1)) {
    line.erase(dollar, 1);
  }
  const std::string prefix = "/bin/sh -c '";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  ASSERT_EQ(line.back(), '\'');
  const std::string script = line.substr(prefix.size(), line.size() - prefix.size() - 1);

  const struct {
    const char* failing;  // the node whose run fails, with exit code 5
    int exit_code;
  } cases[] = {{"none", 0}, {"2", 5}, {"3", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("failing node: ") + c.failing);
    qt::Board scratch;
    scratch.MakeDirs("bin");
    scratch.WriteFile("bin/duskwork", "#!/bin/sh\necho \"$@\" >>'" + scratch.Path("nodes") + "'\n[ \"$1\" != " +
                                          c.failing + " ] || exit 5\n");
    chmod(scratch.Path("bin/duskwork").c_str(), 0755);
    qt::RunOptions options;
    options.args = {"-c", script};
    options.env = {{"PATH", scratch.Path("bin") + ":/usr/bin:/bin"}};
    const qt::RunResult run = qt::RunProgram("/bin/sh", options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_EQ(scratch.ReadFile("nodes"), "2\n3\n");
  }
}

// Every page in man/, so that a new page cannot miss the check.
TEST(ManualPages, RenderWithoutWarnings) {
  const std::string groff = "/usr/bin/groff";
  if (access(groff.c_str(), X_OK) != 0) GTEST_SKIP() << "groff is not installed";
  std::set<std::string> pages;
  for (const auto& entry : fs::directory_iterator(QUARNELL_SOURCE_DIR "/man")) {
    if (entry.path().extension() == ".1") pages.insert(entry.path().string());
  }
  const std::set<std::string> expected = {"duskwork.1", "quarnell-install.1", "quarnell-check.1"};
  for (const std::string& name : expected) {
    EXPECT_EQ(pages.count(std::string(QUARNELL_SOURCE_DIR "/man/") + name), 1u) << name << " is missing";
  }
  for (const std::string& page : pages) {
    qt::RunOptions render;
    render.args = {"-man", "-ww", "-z", "-Tutf8", page};
    const auto run = qt::RunProgram(groff, render);
    EXPECT_EQ(run.exit_code, 0) << page;
    EXPECT_EQ(run.err, "") << page;
  }
}

// The manual page shows the shipped crontab, less its comments.
TEST(Readme, ManualPageCrontabIsTheShippedOne) {
  std::vector<std::string> shown;
  bool example = false;
  for (const auto& line : Lines(SourceFile("man/duskwork.1"))) {
    if (line == ".EX" || line == ".EE") {
      example = line == ".EX";
    } else if (example && (StartsWith(line, "PATH=") || StartsWith(line, "QUARNELL_DRIVES=C") ||
                           StartsWith(line, "QUARNELL_DOSBOX_CONF=") ||
                           StartsWith(line, "0 4 "))) {
      // The page writes a minus as \- so that it is copied as typed.
      std::string unescaped = line;
      for (auto at = unescaped.find("\\-"); at != std::string::npos; at = unescaped.find("\\-", at + 1)) {
        unescaped.erase(at, 1);
      }
      shown.push_back(unescaped);
    }
  }
  std::vector<std::string> shipped;
  for (const auto& line : Lines(SourceFile("dist/crontab.example"))) {
    if (!line.empty() && line[0] != '#') shipped.push_back(line);
  }
  EXPECT_EQ(shown, shipped);
}

// The names of a comma-separated list in running text, sorted.
std::vector<std::string> ListBetween(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  const size_t end = start == std::string::npos ? start : text.find(to, start + from.size());
  if (end == std::string::npos) {
    ADD_FAILURE() << "no list between \"" << from << "\" and \"" << to << "\"";
    return {};
  }
  std::vector<std::string> names;
  std::istringstream items(text.substr(start + from.size(), end - start - from.size()));
  for (std::string item; std::getline(items, item, ',');) {
    item.erase(0, item.find_first_not_of(' '));
    names.push_back(item);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The installer's page names its data files as the table does: a file added
// to the table and not to the page, or the other way round, fails here.
TEST(Readme, InstallerManualPageListsTheTablesDataFiles) {
  std::string page;
  std::vector<std::string> start_directory;
  bool in_start_directory = false;
  for (const auto& line : Lines(SourceFile("man/quarnell-install.1"))) {
    page += (page.empty() ? "" : " ") + line;
    if (line == "Created in the start directory:") in_start_directory = true;
    if (line == ".PP") in_start_directory = false;
    // The files among the entries, which also name the file areas' directories.
    if (in_start_directory && StartsWith(line, ".B ") && line.find('.', 3) != std::string::npos &&
        line.find('\\') == std::string::npos) {
      start_directory.push_back(line.substr(3));
    }
  }
  EXPECT_EQ(Sorted(start_directory), Sorted(qt::WrittenDataFiles(qs::DataFileHome::kStartDirectory)));
  EXPECT_EQ(ListBetween(page, "Created in GFILES: ", " and the file lists"),
            Sorted(qt::WrittenDataFiles(qs::DataFileHome::kGfiles)));
  const std::vector<std::string> shipped = ListBetween(page, "shipped files (", " and every");
  for (const qs::DataFile& file : qs::kDataFiles) {
    if (file.origin != qs::DataFileOrigin::kShipped) continue;
    EXPECT_TRUE(std::binary_search(shipped.begin(), shipped.end(), std::string(file.name))) << file.name;
  }
}

}  // namespace
