// A program started where there is no board keeps its own line and adds one
// on standard error, prefixed with its name, that names the host directory it
// looked in and the way out.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/installedboard.h"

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

std::string OwnerName(uid_t uid) {
  const struct passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : "user " + std::to_string(uid);
}

// Whether this machine lets a run have a mount namespace of its own with a
// read-only bind mount in it (a container may refuse even root).
bool PrivateMountsWork() {
  qt::Board probe;
  qt::RunOptions options;
  options.args = {"-m", "/bin/sh", "-c", "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\"",
                  probe.root()};
  return access("/usr/bin/unshare", X_OK) == 0 && qt::RunProgram("/usr/bin/unshare", options).exit_code == 0;
}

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

// A status.dat that is there but will not open for writing is no missing
// one: the board's line and exit code stay, and the line on standard error
// says what the host said and what to do, never to install a board. The
// rows that need another user or a mount of their own run as root (as CI
// does); the mount lives in a mount namespace of the run alone, so nothing of
// it outlives the run.
TEST(NoBoardHere, AStatusFileThatIsThereButWillNotOpenNamesTheCause) {
  struct Case {
    const char* what;
    bool needs_root;
    std::string cwd;  // below the root
    void (*spoil)(const qt::Board&);
    std::vector<std::string> wrapper;  // what the run goes through: {} for none; "@" is the board's root
    std::string cause;                 // after "duskwork: "; "@" is the board's root
  };
  const Case cases[] = {
      {"the read-only attribute", false, "BBS",
       [](const qt::Board& board) { ASSERT_EQ(chmod(board.Path("BBS/status.dat").c_str(), 0444), 0); },
       {},
       "status.dat is there but cannot be written: it is read-only (its owner write bit, the DOS read-only "
       "attribute, is clear; chmod u+w status.dat)"},
      {"a file of another user", true, "BBS",
       [](const qt::Board& board) {
         // daemon's file, and nobody runs the night.
         ASSERT_EQ(chown(board.Path("BBS/status.dat").c_str(), 1, 1), 0);
         ASSERT_EQ(chmod(board.root().c_str(), 0755), 0);
       },
       {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
       "status.dat is there but cannot be written: permission denied (it belongs to " + OwnerName(1) +
           "; run as " + OwnerName(1) + ")"},
      {"a read-only mount", true, "BBS", [](const qt::Board&) {},
       {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
        "mount --bind @ @ && mount -o remount,ro,bind @ @ && exec \"$0\" \"$@\""},
       "status.dat is there but cannot be written: read-only file system (the file system that holds it is "
       "mounted read-only; remount it read-write, or keep the board on one that is)"},
      {"started in GFILES", false, "BBS/GFILES", [](const qt::Board&) {}, {},
       "there is no status.dat in @/BBS/GFILES, but @/BBS above it holds one: run it there, the board's home "
       "directory"},
      {"started two below", false, "BBS/GFILES/SUB", [](const qt::Board& board) { board.MakeDirs("BBS/GFILES/SUB"); },
       {}, "there is no status.dat in @/BBS/GFILES/SUB, but @/BBS above it holds one: run it there, the board's "
       "home directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && (geteuid() != 0 || access(c.wrapper[0].c_str(), X_OK) != 0 ||
                         (c.wrapper[0] == "/usr/bin/unshare" && !PrivateMountsWork()))) {
      std::printf("skipped \"%s\": it needs root and %s\n", c.what, c.wrapper[0].c_str());
      continue;
    }
    qt::Board board;
    board.MakeDirs("BBS/GFILES");
    board.WriteFile("BBS/status.dat", std::string(100, '\0'));
    c.spoil(board);
    const auto rooted = [&board](std::string text) {
      for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + board.root().size())) {
        text.replace(at, 1, board.root());
      }
      return text;
    };
    const std::vector<std::string> duskwork = {qt::ProgramPath("duskwork"), "1", "p"};
    qt::RunOptions options;
    options.cwd = board.Path(c.cwd);
    options.env = {{"QUARNELL_DRIVES", board.drives()}};
    std::string program = duskwork[0];
    options.args.assign(duskwork.begin() + 1, duskwork.end());
    if (!c.wrapper.empty()) {
      program = c.wrapper[0];
      options.args.clear();
      for (size_t i = 1; i < c.wrapper.size(); ++i) options.args.push_back(rooted(c.wrapper[i]));
      options.args.insert(options.args.end(), duskwork.begin(), duskwork.end());
    }
    const qt::RunResult run = qt::RunProgram(program, options);
    EXPECT_EQ(run.exit_code, 254) << run.out << run.err;
    EXPECT_NE(run.out.find("\nUnable to find STATUS.DAT.  Re-create using INIT.EXE !\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "duskwork: " + rooted(c.cause) + "\n");
    EXPECT_EQ(board.ReadFile("BBS/status.dat"), std::string(100, '\0'));
  }
}

// An undo started below the home directory finds no kept night there; the
// line on standard error sends the sysop to the home directory, where the
// kept nights are.
TEST(NoBoardHere, AnUndoStartedBelowTheHomeDirectorySaysWhereTheBoardIs) {
  qt::Board board;
  board.MakeDirs("BBS/GFILES");
  board.WriteFile("BBS/status.dat", std::string(100, '\0'));
  qt::RunOptions options;
  options.cwd = board.Path("BBS/GFILES");
  options.env = {{"QUARNELL_DRIVES", board.drives()}};
  options.args = {"--undo"};
  const qt::RunResult run = qt::RunProgram(qt::ProgramPath("duskwork"), options);
  EXPECT_EQ(run.exit_code, 252) << run.out << run.err;
  EXPECT_EQ(run.err, "duskwork: there is no status.dat in " + board.Path("BBS/GFILES") + ", but " +
                         board.Path("BBS") + " above it holds one: run it there, the board's home directory\n");
}

// A night that meets a directory on a file system mounted read-only stops
// with the board's "Runtime error 5" before its first change, and the line
// under it says that it was the mount, not a DOS attribute or another user.
TEST(NoBoardHere, ANightOnAReadOnlyMountSaysSoUnderItsRuntimeError) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 || !PrivateMountsWork()) {
    GTEST_SKIP() << "it needs root and a mount namespace of its own";
  }
  qt::Board board;
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = qt::kYesterday;
  qt::WriteNightlyFiles(board, status);
  board.WriteFile(qt::layout::kBoards, "");
  const std::string status_before = board.ReadFile(qt::layout::kStatus);
  qt::RunOptions options;
  options.cwd = board.Path("BBS");
  options.env = {{"QUARNELL_DRIVES", board.drives()}};
  // The mount lives in the run's own namespace and goes with it.
  const std::string msgs = board.Path("BBS/MSGS");
  options.args = {"-m", "/bin/sh", "-c",
                  "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" && exec \"$@\"",
                  msgs, qt::ProgramPath("duskwork"), "1", "p"};
  const qt::RunResult run = qt::RunProgram("/usr/bin/unshare", options);
  EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
  EXPECT_NE(run.out.find("Runtime error 5 at "), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("duskwork: C:\\BBS\\MSGS\\"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" cannot be written: read-only file system (the file system that holds it is mounted "
                         "read-only; remount it read-write, or keep the board on one that is)\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(board.ReadFile(qt::layout::kStatus), status_before);
}

}  // namespace
