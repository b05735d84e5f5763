// A failed install takes back what it made, so that it can simply be run
// again: the installer under a failing directory or a failing write, each in
// turn, through the faultrun tool; and a killed install, whose rerun says why
// it stops.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board.h"

namespace {

namespace fs = std::filesystem;

const std::string kEveryDefault(9, '\r');
constexpr char kInstallTime[] = "2024-03-05 14:05:09";
constexpr int kKillSignal = 128 + 9;

// Files of the board's own package in the start directory, one for each
// directory the run moves into, with an old stamp that a move keeps, and
// modes other than a new file's (and, where the test may give it away, an
// owner other than the run's), which a file moved back must get again.
void WriteShippedFiles(const qt::Board& board) {
  const struct {
    const char* name;
    fs::perms mode;
  } files[] = {{"conf.dat", fs::perms::owner_read | fs::perms::owner_write},
               {"LOGON.ANS", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
               {"main.mnu", fs::perms::owner_all}};
  for (const auto& file : files) {
    const std::string path = "BBS/" + std::string(file.name);
    board.WriteFile(path, std::string("shipped ") + file.name);
    fs::permissions(board.Path(path), file.mode);
    fs::last_write_time(board.Path(path), fs::file_time_type(std::chrono::seconds(745000000)));
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown(board.Path("BBS/main.mnu").c_str(), 65534, 65534), 0);
  }
}

// Each file's mode, owner and group.
std::map<std::string, std::string> FileOwnership(const qt::Board& board) {
  std::map<std::string, std::string> ownership;
  for (const auto& [path, entry] : qt::StampedSnapshot(board)) {
    struct stat status {};
    if (fs::is_directory(board.Path(path)) || stat(board.Path(path).c_str(), &status) != 0) continue;
    ownership[path] = std::to_string(status.st_mode & 07777) + " " + std::to_string(status.st_uid) + ":" +
                      std::to_string(status.st_gid);
  }
  return ownership;
}

// Every entry below the root: a file's bytes and stamp, "<dir>" for a
// directory. SHORTMSG.DAT holds the time of the install, which runs on from
// the fake clock's start, so only its size counts.
std::map<std::string, std::string> Contents(const qt::Board& board) {
  std::map<std::string, std::string> contents;
  for (const auto& [path, entry] : qt::StampedSnapshot(board)) {
    if (fs::is_directory(board.Path(path))) {
      contents[path] = "<dir>";
    } else if (fs::path(path).filename() == "SHORTMSG.DAT") {
      contents[path] = std::to_string(entry.bytes.size()) + " bytes";
    } else {
      contents[path] = entry.bytes;
    }
  }
  return contents;
}

std::map<std::string, int64_t> FileStamps(const qt::Board& board) {
  std::map<std::string, int64_t> stamps;
  for (const auto& [path, entry] : qt::StampedSnapshot(board)) {
    if (!fs::is_directory(board.Path(path))) stamps[path] = entry.mtime_ns;
  }
  return stamps;
}

std::string Differences(const std::map<std::string, std::string>& now, const std::map<std::string, std::string>& expected) {
  std::ostringstream out;
  for (const auto& [path, bytes] : now) {
    auto it = expected.find(path);
    if (it == expected.end()) {
      out << "  " << path << " is left over\n";
    } else if (it->second != bytes) {
      out << "  " << path << " differs\n";
    }
  }
  for (const auto& [path, bytes] : expected) {
    if (now.count(path) == 0) out << "  " << path << " is missing\n";
  }
  return out.str();
}

qt::RunResult Install(const qt::Board& board, std::vector<std::string> faultrun_args) {
  qt::RunOptions options;
  options.args = std::move(faultrun_args);
  options.args.push_back("install");
  options.cwd = "BBS";
  options.fake_time = kInstallTime;
  options.stdin_bytes = kEveryDefault;
  return board.Run("faultrun", options);
}

// The numbers of the calls of one name in an uninterrupted install.
std::vector<long> CallsNamed(const std::string& name) {
  qt::Board board;
  board.MakeDirs("BBS");
  WriteShippedFiles(board);
  const qt::RunResult run = Install(board, {"--calls-named", name});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<long> calls;
  const std::string marker = "faultrun: " + name + " at";
  const auto at = run.err.find(marker);
  if (at == std::string::npos) return calls;
  std::istringstream numbers(run.err.substr(at + marker.size(), run.err.find('\n', at) - at - marker.size()));
  for (long n = 0; numbers >> n;) calls.push_back(n);
  return calls;
}

TEST(FailedInstall, EachFailingDirectoryOrWriteIsTakenBackAndTheRerunIsWhole) {
  qt::Board reference;
  reference.MakeDirs("BBS");
  WriteShippedFiles(reference);
  ASSERT_EQ(Install(reference, {}).exit_code, 0);
  const auto finished = Contents(reference);

  struct Point {
    const char* call;
    long n;
  };
  std::vector<Point> points;
  // A failing unlink is the erase of a moved file's source, which stops the
  // run after shipped files have moved: they must go back.
  for (const char* call : {"mkdir", "write", "unlink"}) {
    for (long n : CallsNamed(call)) points.push_back({call, n});
  }
  ASSERT_GT(points.size(), 20u);

  int taken_back = 0;
  int returned_shipped = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(std::string(point.call) + " call " + std::to_string(point.n));
    qt::Board board;
    board.MakeDirs("BBS");
    WriteShippedFiles(board);
    const auto before = Contents(board);
    const auto stamps_before = FileStamps(board);
    const auto ownership_before = FileOwnership(board);

    const qt::RunResult failed = Install(board, {"--fail-at", std::to_string(point.n), "--errno", "EIO"});
    if (failed.exit_code == 1 && failed.out.find("installation is INCOMPLETE!") != std::string::npos) {
      // A copy that fails leaves its file where it was: the board is
      // installed without it, and the closing lines name it.
      continue;
    }
    const bool directory_error = failed.exit_code == 1 && failed.out.find("■ Error creating directory \"") !=
                                                               std::string::npos;
    const bool runtime_error = failed.exit_code == 5 && failed.out.find("Runtime error 5 at ") != std::string::npos;
    ASSERT_TRUE(directory_error || runtime_error) << failed.exit_code << "\n" << failed.out << failed.err;
    EXPECT_NE(failed.out.find("■ The installation failed"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("run quarnell-install again."), std::string::npos) << failed.out;
    EXPECT_EQ(Differences(Contents(board), before), "") << failed.out;
    EXPECT_EQ(FileStamps(board), stamps_before);
    EXPECT_EQ(FileOwnership(board), ownership_before);
    ++taken_back;
    if (failed.out.find("shipped file") != std::string::npos) ++returned_shipped;

    const qt::RunResult again = Install(board, {});
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(Differences(Contents(board), finished), "");
  }
  std::cout << "[ figures  ] " << points.size() << " failing calls, " << taken_back << " runs taken back, "
            << returned_shipped << " of them with shipped files moved back\n";
  EXPECT_GT(returned_shipped, 0);
}

// A kill takes nothing back: the directories made so far stay, and the
// rerun stops at the first one with its error line and a line that says why
// and what to do.
TEST(KilledInstall, TheRerunNamesTheDirectoryThatExistsAndWhatToDo) {
  const std::vector<long> mkdirs = CallsNamed("mkdir");
  ASSERT_GT(mkdirs.size(), 3u);
  qt::Board board;
  board.MakeDirs("BBS");
  // Killed once three directories are made.
  const qt::RunResult killed = Install(board, {"--kill-at", std::to_string(mkdirs[2] + 1)});
  ASSERT_EQ(killed.exit_code, kKillSignal) << killed.out << killed.err;
  ASSERT_TRUE(fs::is_directory(board.Path("BBS/GFILES")));

  const auto left = Contents(board);
  const qt::RunResult again = Install(board, {});
  EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
  const std::string expected =
      "■ Error creating directory \"C:\\BBS\\GFILES\"\n"
      "■ It exists already: if an install was cut short, remove it; or answer another.\n";
  EXPECT_NE(again.out.find(expected), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("■ The installation failed before it made anything; nothing was changed."),
            std::string::npos)
      << again.out;
  EXPECT_EQ(Differences(Contents(board), left), "") << "the directories of the killed run are not the rerun's";
}

}  // namespace
