// The drive map as the programs take it from the emulator's configuration
// (QUARNELL_DOSBOX_CONF), from QUARNELL_DRIVES or from both, and what they
// say when a path does not resolve through it.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace {

constexpr char kNow[] = "2024-03-05 04:00:00";

// A board as the installer leaves it, with a day's sysop log for node 1.
void MakeBoard(const qt::Board& board, const std::string& trap_path = "C:\\BBS\\TRAP\\") {
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = "03/04/24";
  status.TrapPath = trap_path;
  qt::WriteNightlyFiles(board, status);
  board.WriteFile("BBS/GFILES/BOARDS.DAT", "");
  board.WriteFile("BBS/TRAP/S1OP.LOG", "node 1 day\r\n");
}

// The configuration lies in the board's root, beside C:\BBS.
std::string WriteConfiguration(const qt::Board& board, const std::string& autoexec) {
  board.WriteFile("BOARD.CNF", "[dosbox]\nmemsize=16\n\n[autoexec]\n" + autoexec);
  return board.Path("BOARD.CNF");
}

// Runs a program in C:\BBS with exactly the given map settings.
qt::RunResult RunWith(const qt::Board& board, const std::string& program, std::vector<std::string> args,
                      const std::string& conf, const std::string& drives) {
  qt::RunOptions options;
  options.args = std::move(args);
  options.cwd = "BBS";
  options.fake_time = kNow;
  options.env = {{"QUARNELL_DRIVES", drives}, {"QUARNELL_DOSBOX_CONF", conf}};
  return board.Run(program, options);
}

std::map<std::string, std::string> Contents(const qt::Board& board) {
  std::map<std::string, std::string> contents;
  for (const auto& [path, stamped] : qt::StampedSnapshot(board)) contents[path] = stamped.bytes;
  return contents;
}

TEST(DriveMap, AWrongMapStopsAsBeforeAndNamesTheHostPathLookedFor) {
  qt::Board board;
  MakeBoard(board);
  // One directory too deep, in either source: C:\ is the home directory, so
  // STATUS.DAT is found and the stored C:\BBS\TRAP\ is not.
  const std::string deep = board.Path("BBS");
  const std::string conf = WriteConfiguration(board, "mount c " + deep + "\n");
  struct Case {
    const char* what;
    std::string conf, drives, from;
  };
  const Case cases[] = {
      {"QUARNELL_DRIVES", "", "C=" + deep, "QUARNELL_DRIVES=C=" + deep},
      {"QUARNELL_DOSBOX_CONF", conf, "", conf + " line 5"},
  };
  const auto before = Contents(board);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qt::RunResult run = RunWith(board, "duskwork", {"1", "p"}, c.conf, c.drives);
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("Runtime error 3 at open C:\\BBS\\TRAP\\S1OP.LOG\n"), std::string::npos) << run.out;
    // The host path as the program spells the name it looks for.
    EXPECT_EQ(run.err, "the host path looked for is " + deep + "/BBS/TRAP/s1op.log (C: is " + deep + ", from " +
                           c.from + ")\n");
    EXPECT_EQ(Contents(board), before);
  }
  // The report programs name it in their problem lines.
  const qt::RunResult stats = RunWith(board, "quarnell-stats", {}, "", "C=" + deep);
  EXPECT_EQ(stats.exit_code, 1) << stats.out << stats.err;
  // Its text breaks its lines at 80 columns: each break and its indent read as one blank.
  std::string said;
  for (char c : stats.out) {
    const bool blank = c == ' ' || c == '\n';
    if (!(blank && !said.empty() && said.back() == ' ')) said += blank ? ' ' : c;
  }
  EXPECT_NE(said.find("ZLOG.DAT can't be read (open C:\\BBS\\GFILES\\ZLOG.DAT): a directory on its path is "
                      "missing; the host path looked for is " + deep + "/BBS/GFILES/zlog.dat (C: is " + deep),
            std::string::npos)
      << stats.out;
  // Unset: C: is /, and the home directory has no DOS name there.
  const qt::RunResult unset = RunWith(board, "duskwork", {"1", "p"}, "", "");
  EXPECT_EQ(unset.exit_code, 3) << unset.out << unset.err;
  EXPECT_NE(unset.err.find("the current directory " + deep), std::string::npos) << unset.err;
  EXPECT_NE(unset.err.find("neither QUARNELL_DOSBOX_CONF nor QUARNELL_DRIVES is set, so C: is /"),
            std::string::npos)
      << unset.err;
  EXPECT_EQ(Contents(board), before);
}

TEST(DriveMap, EveryProgramRefusesADisagreeingOrUnknowableMapBeforeOpeningAnything) {
  qt::Board board;
  MakeBoard(board);
  const std::string good = WriteConfiguration(board, "mount c " + board.root() + "\n");
  board.WriteFile("RELATIVE.CNF", "[autoexec]\nmount c bbs\n");
  struct Setup {
    const char* what;
    std::string conf, drives, line;
  };
  const Setup setups[] = {
      {"the two maps differ", good, "C=" + board.Path("BBS"),
       "drive C: differs between the two drive maps: QUARNELL_DOSBOX_CONF gives " + board.root() + " (" + good +
           " line 5), QUARNELL_DRIVES gives " + board.Path("BBS") + " (QUARNELL_DRIVES=C=" + board.Path("BBS") + ")"},
      {"a relative mount", board.Path("RELATIVE.CNF"), "",
       "QUARNELL_DOSBOX_CONF: " + board.Path("RELATIVE.CNF") + " line 2: the host path \"bbs\" is relative"},
  };
  // The setup stop of duskwork and the installer is exit code 3; the report
  // programs say it as they say every check that could not run, with 2.
  const std::vector<std::pair<std::vector<std::string>, int>> programs = {
      {{"duskwork", "1", "p"}, 3}, {{"quarnell-install"}, 3}, {{"quarnell-check"}, 2}, {{"quarnell-stats"}, 2}};
  const auto before = Contents(board);
  for (const Setup& setup : setups) {
    for (const auto& [command, exit_code] : programs) {
      SCOPED_TRACE(std::string(setup.what) + ": " + command[0]);
      const qt::RunResult run = RunWith(board, command[0], {command.begin() + 1, command.end()}, setup.conf,
                                        setup.drives);
      EXPECT_EQ(run.exit_code, exit_code) << run.out << run.err;
      EXPECT_NE(run.err.find(setup.line), std::string::npos) << run.err;
      EXPECT_EQ(Contents(board), before);
    }
  }
  // Agreeing, they are one map.
  const qt::RunResult agreed = RunWith(board, "duskwork", {"1"}, good, "C=" + board.root());
  EXPECT_EQ(agreed.exit_code, 0) << agreed.out << agreed.err;
}

TEST(DriveMap, ANightOnADriveMountedReadOnlyStopsBeforeItsFirstChangeNamingTheDrive) {
  struct Case {
    const char* what;
    const char* trap_path;
    std::string mounts;
    int exit_code;
    const char* drive;
    const char* forecast;  // what quarnell-check foretells of that night
  };
  // The home drive read-only: STATUS.DAT does not open for writing, as the
  // board finds it there. The sysop logs on a read-only D: stop the check
  // before the first change.
  const Case cases[] = {
      {"home drive", "C:\\BBS\\TRAP\\", "mount c @ -ro\n", 254, "drive C: is mounted read-only by the emulator (@CONF line 5)",
       "STATUS.DAT: is read-only; every duskwork run stops at the start with \"Unable to find STATUS.DAT\" and exit "
       "code 254"},
      {"sysop logs", "D:\\", "mount c @\nmount d @/BBS/TRAP -t cdrom\n", 5,
       "drive D: is mounted read-only by the emulator (@CONF line 6)",
       "TrapPath \"D:\\\" refuses every change (the emulator mounts drive D: read-only, @CONF line 6); every "
       "duskwork run stops at its start with Runtime error 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qt::Board board;
    MakeBoard(board, c.trap_path);
    auto placed = [&](std::string text) {
      for (size_t at = text.find("@CONF"); at != std::string::npos; at = text.find("@CONF")) {
        text.replace(at, 5, board.Path("BOARD.CNF"));
      }
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + board.root().size())) {
        text.replace(at, 1, board.root());
      }
      return text;
    };
    const std::string conf = WriteConfiguration(board, placed(c.mounts));
    const auto before = Contents(board);
    const qt::RunResult run = RunWith(board, "duskwork", {"1", "p"}, conf, "");
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_NE(run.err.find(placed(c.drive)), std::string::npos) << run.err;
    EXPECT_EQ(Contents(board), before);
    // The check foretells that stop, naming the mount, and no other stop of
    // every run.
    const qt::RunResult check = RunWith(board, "quarnell-check", {}, conf, "");
    EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
    EXPECT_NE(check.out.find(placed(c.forecast)), std::string::npos) << check.out;
    const std::string other_stop = c.exit_code == 254 ? "stops at its start with Runtime error" : "exit code 254";
    EXPECT_EQ(check.out.find(other_stop), std::string::npos) << check.out;
  }
}

TEST(DriveMap, CheckShowsTheMapItsSourceAndTheEmulatorsDirectoryCache) {
  qt::Board board;
  MakeBoard(board);
  const std::string cached =
      WriteConfiguration(board, "mount c " + board.root() + " -freesize 200\nmount c " + board.Path("BBS") + "\n");
  const qt::RunResult text = RunWith(board, "quarnell-check", {}, cached, "");
  EXPECT_NE(text.out.find("quarnell-check: C:\\BBS\ndrives: QUARNELL_DOSBOX_CONF=" + cached + "\n  C: " +
                          board.root() + " (" + cached + " line 5)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("C: is mounted without -nocachedir (" + cached + " line 5)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("until RESCAN or a restart"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("C: is mounted again at " + cached + " line 6"), std::string::npos) << text.out;
  // A file that is not there names the host path looked for, as a stored
  // directory does.
  EXPECT_NE(text.out.find("C:\\BBS\\GFILES\\NAMES.LST: can't be opened: it is missing; the host path looked for is " +
                          board.root() + "/BBS/GFILES/"),
            std::string::npos)
      << text.out;

  const qt::RunResult json = RunWith(board, "quarnell-check", {"--json"}, cached, "");
  EXPECT_NE(json.out.find("\"drives\": {\"source\": \"QUARNELL_DOSBOX_CONF=" + cached +
                          "\", \"map\": [{\"letter\": \"C\", \"host\": \"" + board.root() + "\""),
            std::string::npos)
      << json.out;

  // DOSBox 0.74 ignores -nocachedir: the note stays, saying who honours it.
  const std::string uncached = WriteConfiguration(board, "mount c " + board.root() + " -nocachedir\n");
  const qt::RunResult honoured = RunWith(board, "quarnell-check", {}, uncached, "");
  EXPECT_NE(honoured.out.find("C: is mounted with -nocachedir or under nocachedir=true (" + uncached +
                              " line 5), which DOSBox-X honours and DOSBox 0.74 ignores: under DOSBox 0.74 the "
                              "emulator does not see files made on the host until RESCAN"),
            std::string::npos)
      << honoured.out;

  // One directory too deep: each stored directory says which host path it
  // was looked for under.
  const std::string deep = board.Path("BBS");
  const qt::RunResult wrong = RunWith(board, "quarnell-check", {}, "", "C=" + deep);
  EXPECT_EQ(wrong.exit_code, 1) << wrong.out << wrong.err;
  EXPECT_NE(wrong.out.find("TrapPath \"C:\\BBS\\TRAP\\\" does not resolve: a directory on its path is missing; the "
                           "host path looked for is " + deep + "/BBS/TRAP (C: is " + deep + ", from QUARNELL_DRIVES=C=" +
                           deep + ")"),
            std::string::npos)
      << wrong.out;
}

// The configuration is read through the host layer, so a failing call there
// is a setup stop that names the configuration, and the board is untouched.
TEST(DriveMap, AFailingCallWhileTheMapIsMadeStopsTheRunNamingTheConfiguration) {
  qt::Board board;
  MakeBoard(board);
  const std::string conf = WriteConfiguration(board, "mount c " + board.root() + "\n");
  auto faultrun = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"duskwork", "1"});
    qt::RunOptions options;
    options.args = std::move(args);
    options.cwd = "BBS";
    options.fake_time = kNow;
    options.env = {{"QUARNELL_DRIVES", ""}, {"QUARNELL_DOSBOX_CONF", conf}};
    return board.Run("faultrun", options);
  };
  // The calls up to the stat of the mounted directory: the current
  // directory, then the configuration's open, reads and close.
  const qt::RunResult traced = faultrun({"--calls-named", "stat"});
  const size_t at = traced.err.find("faultrun: stat at ");
  ASSERT_NE(at, std::string::npos) << traced.err;
  const long mount_stat = std::stol(traced.err.substr(at + 18));
  const auto before = Contents(board);
  for (long n = 1; n <= mount_stat; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    const qt::RunResult run = faultrun({"--fail-at", std::to_string(n), "--errno", "EIO"});
    EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
    EXPECT_NE(run.err.find("QUARNELL_DOSBOX_CONF"), std::string::npos) << run.err;
    EXPECT_EQ(Contents(board), before);
  }
}

}  // namespace
