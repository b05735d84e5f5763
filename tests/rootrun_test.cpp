// A board of one user, run by root: every file and directory that the
// installer and the night create gets the owner and group of the directory
// it is made in, so the board, running as its user, can still write them;
// each program says once that it ran as root; and quarnell-check finds a
// file its user cannot write, whoever runs the check. Root only (as CI runs).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kBoardUser = 1;  // daemon, on every Debian machine
constexpr gid_t kBoardGroup = 1;

// Every entry below the board's home directory that does not belong to the
// board's user and group.
std::vector<std::string> NotTheBoardUsers(const qt::Board& board) {
  std::vector<std::string> others;
  for (const auto& entry : fs::recursive_directory_iterator(board.Path("BBS"))) {
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) != 0 || status.st_uid != kBoardUser || status.st_gid != kBoardGroup) {
      others.push_back(fs::relative(entry.path(), board.root()).string());
    }
  }
  return others;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

qt::RunResult CheckAsBoardUser(const qt::Board& board, uid_t user = kBoardUser) {
  qt::RunOptions options;
  const std::string id = std::to_string(user);
  options.args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", qt::ProgramPath("quarnell-check")};
  options.cwd = board.Path("BBS");
  options.env = {{"QUARNELL_DRIVES", board.drives()}};
  return qt::RunProgram("/usr/bin/setpriv", options);
}

TEST(RootRun, FilesMadeAsRootBelongToTheBoardsUserAndTheCheckFindsOneThatDoesNot) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "it needs root and setpriv";
  qt::Board board;
  board.MakeDirs("BBS");
  ASSERT_EQ(chmod(board.root().c_str(), 0755), 0);
  ASSERT_EQ(chown(board.Path("BBS").c_str(), kBoardUser, kBoardGroup), 0);
  const std::string said = "running as root in a directory that belongs to daemon";

  qt::RunOptions install;
  install.cwd = "BBS";
  install.stdin_bytes = std::string(9, '\r');
  install.fake_time = "2024-03-04 09:30:00";
  const qt::RunResult installed = board.Run("quarnell-install", install);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  EXPECT_EQ(Count(installed.err, "quarnell-install: " + said), 1u) << installed.err;
  EXPECT_EQ(NotTheBoardUsers(board), std::vector<std::string>{});

  // The night rotates the sysop logs (new files), replaces the system
  // record, the history and the callers log.
  const qt::RunResult night = board.Run("duskwork", {"1", "p"}, "BBS", qt::kNow);
  ASSERT_EQ(night.exit_code, 0) << night.out << night.err;
  EXPECT_EQ(Count(night.err, "duskwork: " + said), 1u) << night.err;
  EXPECT_TRUE(board.Exists("BBS/TRAP/S1OP1.LOG"));
  EXPECT_EQ(NotTheBoardUsers(board), std::vector<std::string>{});
  // A replaced file keeps its own owner, whoever it is.
  const std::string status_dat = board.Find("BBS/status.dat");
  ASSERT_EQ(chown(status_dat.c_str(), 2, 2), 0);
  ASSERT_EQ(board.Run("duskwork", {"1"}, "BBS", qt::kNow).exit_code, 0);
  struct stat status {};
  ASSERT_EQ(stat(status_dat.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 2u);
  ASSERT_EQ(chown(status_dat.c_str(), kBoardUser, kBoardGroup), 0);

  const qt::RunResult healthy = board.Run("quarnell-check", {}, "BBS");
  EXPECT_EQ(healthy.out.find("cannot write"), std::string::npos) << healthy.out;
  EXPECT_EQ(CheckAsBoardUser(board).out.find("cannot write"), std::string::npos);

  // A sysop log of root, as a night run as root left one before.
  const std::string log = board.Find("BBS/TRAP/S1OP.LOG");
  ASSERT_EQ(chown(log.c_str(), 0, 0), 0);
  for (const bool as_root : {true, false}) {
    SCOPED_TRACE(as_root ? "checked by root" : "checked by the board's user");
    const qt::RunResult check = as_root ? board.Run("quarnell-check", {}, "BBS") : CheckAsBoardUser(board);
    EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
    const std::string who = as_root ? "daemon, who owns the board's home directory," : "daemon, who runs this check,";
    EXPECT_NE(check.out.find("PROBLEM C:\\BBS\\TRAP\\S1OP.LOG: belongs to root (group root) that " + who +
                             " cannot write; the board and duskwork, run as daemon, stop at it: give it to daemon "
                             "(chown)"),
              std::string::npos)
        << check.out;
  }
  // Checked from another account, the advice names the board's user too:
  // giving the whole board to the wrong account would lock the board out.
  const qt::RunResult wrong = CheckAsBoardUser(board, 65534);
  EXPECT_NE(wrong.out.find("PROBLEM C:\\BBS\\STATUS.DAT: belongs to daemon (group daemon) that nobody, who runs this "
                           "check, cannot write; the board and duskwork, run as nobody, stop at it: give it to nobody "
                           "(chown), or run them as daemon, who owns the board's home directory\n"),
            std::string::npos)
      << wrong.out;
}

}  // namespace
