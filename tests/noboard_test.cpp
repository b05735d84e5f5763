// A program started where there is no board keeps its own line and adds one
// on standard error, prefixed with its name, that names the host directory it
// looked in and the way out.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/board.h"

namespace {

constexpr char kWayOut[] =
    "run it in the board's home directory (the one that holds status.dat), or install a board with "
    "quarnell-install\n";

struct Program {
  const char* name;
  std::vector<std::string> args;
  int no_status_exit;       // the exit code without status.dat
  const char* own_line;     // what it said before, on standard output or standard error
};

const Program kReaders[] = {
    {"duskwork", {"1", "p"}, 254, "Unable to find STATUS.DAT.  Re-create using INIT.EXE !"},
    {"quarnell-check", {}, 2, "quarnell-check: cannot check: no readable status.dat in C:\\BBS (it is missing)"},
    {"quarnell-stats", {}, 2, "quarnell-stats: cannot read the board: no readable status.dat in C:\\BBS"},
};

std::string LastLine(const std::string& text) {
  const auto end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
  const auto start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

TEST(NoBoardHere, EveryProgramNamesTheDirectoryItLookedInAndTheWayOut) {
  for (const Program& program : kReaders) {
    SCOPED_TRACE(program.name);
    qt::Board board;
    board.MakeDirs("BBS");
    const qt::RunResult run = board.Run(program.name, program.args, "BBS");
    EXPECT_EQ(run.exit_code, program.no_status_exit) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(program.own_line), std::string::npos) << run.out << run.err;
    EXPECT_EQ(LastLine(run.err),
              std::string(program.name) + ": there is no status.dat in " + board.Path("BBS") + "; " + kWayOut);
  }
}

TEST(NoBoardHere, OutsideEveryDriveTheLineSaysSoForAllFourPrograms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string hint;  // after "<dir>"
  };
  const std::string lies = " lies on no drive of the drive map as DOS would see it; name the emulator's "
                           "configuration in QUARNELL_DOSBOX_CONF (or its drives in QUARNELL_DRIVES) and " +
                           std::string(kWayOut);
  const Case cases[] = {
      {"duskwork", {"1"}, 3, lies},
      {"quarnell-check", {}, 2, lies},
      {"quarnell-stats", {}, 2, lies},
      {"quarnell-install", {}, 3,
       "; start it in the directory that is to be the board's home, on a drive that the emulator mounts and below "
       "names of 8.3 form\n"},
  };
  qt::Board board;
  qt::Board elsewhere;  // not on the board's drive
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qt::RunOptions options;
    options.args = c.args;
    options.cwd = elsewhere.root();
    options.env = {{"QUARNELL_DRIVES", board.drives()}};
    options.stdin_bytes = std::string(9, '\r');
    const qt::RunResult run = qt::RunProgram(qt::ProgramPath(c.name), options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    const std::string own = "the current directory " + elsewhere.root() + " is outside every drive";
    EXPECT_NE(run.err.find(own), std::string::npos) << run.err;
    const std::string prefix = std::string(c.name) + (c.name == std::string("quarnell-install") ? ": started in " : ": ");
    EXPECT_EQ(LastLine(run.err), prefix + elsewhere.root() + c.hint);
  }
}

// A status.dat that is there but cannot be used is no wrong directory: the
// run says what it always said and no more.
TEST(NoBoardHere, AStatusFileThatIsThereGetsNoHint) {
  qt::Board board;
  board.MakeDirs("BBS");
  board.WriteFile("BBS/STATUS.DAT", std::string(100, '\0'));
  ASSERT_EQ(chmod(board.Path("BBS/STATUS.DAT").c_str(), 0444), 0);
  const qt::RunResult run = board.Run("duskwork", {"1"}, "BBS");
  EXPECT_EQ(run.exit_code, 254) << run.out << run.err;
  EXPECT_NE(run.out.find("Unable to find STATUS.DAT."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

}  // namespace
