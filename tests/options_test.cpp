// The programs' options: each command line below is answered from the
// command line alone. Nothing below the board changes (bytes, modes, stamps),
// and the same answer comes with a drive map the programs could not use, so
// not even QUARNELL_DRIVES was looked at.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/status.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace {

constexpr char kDuskworkUsage[] = "Usage:DUSKWORK nodenumber [p]\n";
constexpr char kCheckUsage[] = "Usage: quarnell-check [--json]";
constexpr char kInstallUsage[] = "Usage: quarnell-install [--help | --version]\n";
constexpr char kStatsUsage[] = "Usage: quarnell-stats [--ascii] [--json]";
constexpr char kStatsRefusal[] = "quarnell-stats: unknown option";
constexpr char kStatsStray[] = "quarnell-stats: unknown argument \"p\"";

// A board that a real run would change at once: a full run rewrites
// STATUS.DAT and every run rotates the node's sysop log.
void MakeBoard(const qt::Board& board) {
  qt::MakeInstalledDirs(board);
  board.WriteFile("BBS/STATUS.DAT", qt::BytesOf(qt::InstalledStatus()));
  board.WriteFile("BBS/TRAP/S1OP.LOG", "node 1 day\r\n");
  qt::AgeBoard(board);
}

struct OptionCase {
  const char* program;
  std::vector<std::string> args;
  int exit_code;
  const char* out_starts;  // standard output begins with this ("" : it is empty)
  const char* err_has;     // standard error holds this ("" : it is empty)
};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string Shown(const OptionCase& c) {
  std::string line = c.program;
  for (const std::string& arg : c.args) line += " '" + arg + "'";
  return line;
}

TEST(Options, AnsweredWithoutTouchingTheBoard) {
  const std::string duskwork_version = std::string("duskwork ") + QUARNELL_VERSION + "\n";
  const std::string check_version = std::string("quarnell-check ") + QUARNELL_VERSION + "\n";
  const std::string install_version = std::string("quarnell-install ") + QUARNELL_VERSION;
  const std::string stats_version = std::string("quarnell-stats ") + QUARNELL_VERSION + "\n";
  const std::string duskwork_bad = kDuskworkUsage;
  const OptionCase cases[] = {
      {"duskwork", {"--help"}, 0, kDuskworkUsage, ""},
      {"duskwork", {"-h"}, 0, kDuskworkUsage, ""},
      {"duskwork", {"--version"}, 0, duskwork_version.c_str(), ""},
      {"duskwork", {"--version", "p"}, 0, duskwork_version.c_str(), ""},
      {"duskwork", {"--help", "p"}, 0, kDuskworkUsage, ""},
      {"duskwork", {"1", "--help"}, 0, kDuskworkUsage, ""},
      {"duskwork", {"--bogus"}, 2, "", duskwork_bad.c_str()},
      {"duskwork", {"-"}, 2, "", duskwork_bad.c_str()},
      {"duskwork", {"--"}, 2, "", duskwork_bad.c_str()},
      {"duskwork", {"1", "-p"}, 2, "", duskwork_bad.c_str()},
      {"duskwork", {"--help", "-x"}, 2, "", duskwork_bad.c_str()},
      {"quarnell-check", {"--help"}, 0, kCheckUsage, ""},
      {"quarnell-check", {"-h"}, 0, kCheckUsage, ""},
      {"quarnell-check", {"--version"}, 0, check_version.c_str(), ""},
      {"quarnell-check", {"--bogus"}, 2, "", kCheckUsage},
      {"quarnell-check", {"-"}, 2, "", kCheckUsage},
      // It takes no operands, so a stray one is refused even beside --help.
      {"quarnell-check", {"--help", "p"}, 2, "", kCheckUsage},
      {"quarnell-install", {"--help"}, 0, kInstallUsage, ""},
      {"quarnell-install", {"-h"}, 0, kInstallUsage, ""},
      {"quarnell-install", {"--version"}, 0, install_version.c_str(), ""},
      {"quarnell-install", {"--bogus"}, 2, "", kInstallUsage},
      {"quarnell-install", {"-"}, 2, "", kInstallUsage},
      {"quarnell-install", {"--help", "p"}, 2, "", kInstallUsage},
      {"quarnell-stats", {"--help"}, 0, kStatsUsage, ""},
      {"quarnell-stats", {"-h"}, 0, kStatsUsage, ""},
      {"quarnell-stats", {"--version"}, 0, stats_version.c_str(), ""},
      {"quarnell-stats", {"--bogus"}, 2, "", kStatsRefusal},
      {"quarnell-stats", {"-"}, 2, "", kStatsRefusal},
      {"quarnell-stats", {"--help", "p"}, 2, "", kStatsStray},
  };
  qt::Board board;
  MakeBoard(board);
  const auto before = qt::StampedSnapshot(board);
  for (const OptionCase& c : cases) {
    // Nor is a map that could not be made, from either source.
    const std::pair<std::string, std::string> maps[] = {
        {"", ""}, {"QUARNELL_DRIVES", "C"}, {"QUARNELL_DOSBOX_CONF", board.Path("missing.conf")}};
    for (const auto& [variable, value] : maps) {
      qt::RunOptions options;
      options.args = c.args;
      options.cwd = "BBS";
      if (!variable.empty()) options.env = {{variable, value}};
      const qt::RunResult run = board.Run(c.program, options);
      const std::string shown = Shown(c) + (variable.empty() ? "" : " with " + variable + "=" + value);
      EXPECT_EQ(run.exit_code, c.exit_code) << shown << "\n" << run.out << run.err;
      if (*c.out_starts) {
        EXPECT_TRUE(StartsWith(run.out, c.out_starts)) << shown << "\n" << run.out;
      } else {
        EXPECT_EQ(run.out, "") << shown;
      }
      if (*c.err_has) {
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << shown << "\n" << run.err;
      } else {
        EXPECT_EQ(run.err, "") << shown;
      }
    }
  }
  EXPECT_TRUE(qt::StampedSnapshot(board) == before) << "an option changed the board";
}

TEST(Options, HelpListsTheOptions) {
  qt::Board board;
  for (const char* program : {"duskwork", "quarnell-check", "quarnell-install", "quarnell-stats"}) {
    const qt::RunResult help = board.Run(program, {"--help"});
    for (const char* option : {"-h, --help", "--version"}) {
      EXPECT_NE(help.out.find(option), std::string::npos) << program << " --help lacks " << option;
    }
  }
}

// Standard output on a full disk: the programs fail (quarnell-check says so
// on standard error), and a night stops at its first line, before it reads
// the board.
TEST(Options, OutputThatCannotBeWrittenIsAFailure) {
  struct FullCase {
    const char* program;
    std::vector<std::string> args;
    int exit_code;
    const char* err_has;  // null: what the host layer's stop prints is not this test's
  };
  const FullCase cases[] = {
      // duskwork stops with the console's write error, "Runtime error 101",
      // which then goes to standard error.
      {"duskwork", {"--version"}, 101, "Runtime error 101 at write CON"},
      {"duskwork", {"--help"}, 101, "Runtime error 101 at write CON"},
      {"quarnell-install", {"--version"}, 2, "quarnell-install: cannot write to standard output"},
      {"quarnell-install", {"--help"}, 2, "quarnell-install: cannot write to standard output"},
      {"quarnell-stats", {"--version"}, 2, "quarnell-stats: the output could not be written"},
      {"quarnell-check", {"--version"}, 2, "quarnell-check: cannot write the report to standard output"},
      {"quarnell-check", {}, 2, "quarnell-check: cannot write the report to standard output"},
      {"quarnell-check", {"--json"}, 2, "quarnell-check: cannot write the report to standard output"},
  };
  qt::Board board;
  MakeBoard(board);
  const auto to_full_disk = [&board](const char* program, const std::vector<std::string>& args) {
    qt::RunOptions options;
    options.args = {"-c", "exec \"$0\" \"$@\" >/dev/full", qt::ProgramPath(program)};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = board.Path("BBS");
    options.env = {{"QUARNELL_DRIVES", board.drives()}};
    return qt::RunProgram("/bin/sh", options);
  };
  const auto before = qt::StampedSnapshot(board);
  for (const FullCase& c : cases) {
    const qt::RunResult run = to_full_disk(c.program, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.program << "\n" << run.err;
    if (c.err_has) {
      EXPECT_NE(run.err.find(c.err_has), std::string::npos) << c.program << "\n" << run.err;
    }
  }
  EXPECT_TRUE(qt::StampedSnapshot(board) == before) << "a run with nowhere to write changed the board";

  const qt::RunResult night = to_full_disk("duskwork", {"2"});
  EXPECT_EQ(night.exit_code, 101);
  EXPECT_EQ(board.ReadFile("BBS/TRAP/S1OP.LOG"), "node 1 day\r\n");
  EXPECT_FALSE(board.Exists("BBS/TRAP/S2OP.LOG")) << "the night went on without its screen";
}

}  // namespace
