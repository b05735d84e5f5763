// The nodes' nightly events in the real emulator: DOSBox runs dist/night.bat
// on a board whose drive it caches (mounted without -nocachedir), with
// duskwork --serve in the board's home directory. The night it gets is the
// night "duskwork 1 p" makes, the batch file returns to the board and what
// it showed on the node's screen holds the exit code.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/servedboard.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDosbox = "/usr/bin/dosbox";
const std::string kDosPrograms = QUARNELL_BINARY_DIR "/dos/";

// The board's side: night.bat as shipped, its wait and the screen dump.
void InstallNightBat(const qt::Board& board) {
  fs::copy_file(QUARNELL_SOURCE_DIR "/dist/night.bat", board.Path("BBS/NIGHT.BAT"));
  fs::copy_file(kDosPrograms + "NIGHTWT.COM", board.Path("BBS/NIGHTWT.COM"));
  fs::copy_file(kDosPrograms + "SCREEN.COM", board.Path("BBS/SCREEN.COM"));
}

// Starts DOSBox on `batch`, run in C:\BBS, and returns at once; the
// emulator ends when the batch file has run (EXIT).
pid_t StartDosbox(const qt::Board& board, const std::string& name, const std::string& batch) {
  board.WriteFile("BBS/" + name + ".BAT", batch + "EXIT\r\n");
  const std::string conf = board.Path(name + ".conf");
  board.WriteFile(name + ".conf", "[sdl]\nfullscreen=false\n[autoexec]\nmount c \"" + board.root() +
                                      "\"\nc:\ncd \\BBS\nCLS\n" + name + ".BAT\n");
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", board.root().c_str(), 1);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0) _exit(126);
    execl(kDosbox, kDosbox, "-conf", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for the emulator's end (killing it after `seconds`); its exit code.
int WaitForDosbox(pid_t pid, int seconds = 90) {
  int status = 0;
  if (!qt::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The screen that SCREEN.COM saved as NAME, its rows without their
// trailing blanks, empty rows left out.
std::vector<std::string> Screen(const qt::Board& board, const std::string& name) {
  std::vector<std::string> rows;
  const std::string text = board.ReadFile("BBS/" + name);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(at, end - at);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (!row.empty()) rows.push_back(row);
    at = end + 2;
  }
  return rows;
}

bool Holds(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// The files of the home directory and below that the night writes: the
// board's side of the bridge and the watcher's own files left out.
std::map<std::string, std::string> NightFiles(const qt::Board& board) {
  std::map<std::string, std::string> files;
  for (const auto& [path, stamped] : qt::StampedSnapshot(board)) {
    if (!path.starts_with("BBS/")) continue;
    const std::string name = fs::path(path).filename().string();
    if (name.starts_with("DUSKSERV.") || name.starts_with("NIGHT") || name.starts_with("SCREEN") ||
        name.starts_with("NODE")) {
      continue;
    }
    files[path] = stamped.bytes;
  }
  return files;
}

bool Ready() {
  return access(kDosbox, X_OK) == 0 && access((kDosPrograms + "NIGHTWT.COM").c_str(), R_OK) == 0 &&
         access((kDosPrograms + "SCREEN.COM").c_str(), R_OK) == 0;
}

std::vector<std::pair<std::string, std::string>> FakeClock() {
  // As qt::RunOptions::fake_time sets it for the copy's night.
  return {{"LD_PRELOAD", qt::FakeTimeLibrary()},
          {"FAKETIME", std::string("@") + qt::kNow},
          {"NO_FAKE_STAT", "1"},
          {"TZ", "UTC"},
          {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
}

TEST(DosboxBridge, NightBatGetsTheNightThatDuskworkMakesAndReturns) {
  if (!Ready()) GTEST_SKIP() << "dosbox is not installed, or nasm was not there to assemble the DOS programs";
  qt::Board board;
  qt::WriteServedBoard(board, "1");
  qt::Board copy;
  qt::WriteServedBoard(copy, "1");

  InstallNightBat(board);
  qt::Watcher watcher(board);
  watcher.Start({"--wait", "0", "--nodes", "none"}, FakeClock());
  ASSERT_TRUE(watcher.Running()) << watcher.Log();
  const pid_t dosbox = StartDosbox(board, "NODE1", "CALL NIGHT.BAT 1 P\r\nECHO night.bat returned\r\nSCREEN\r\n");
  ASSERT_EQ(WaitForDosbox(dosbox), 0) << watcher.Log();
  EXPECT_EQ(watcher.Stop(), 0);

  const std::vector<std::string> screen = Screen(board, "SCREEN.TXT");
  EXPECT_TRUE(Holds(screen, "Night of node 1: waiting for the host (duskwork --serve) ...")) << Joined(screen);
  EXPECT_TRUE(Holds(screen, "Node 1: duskwork 1 p ended with exit code 0.")) << Joined(screen);
  EXPECT_TRUE(Holds(screen, "night.bat returned")) << Joined(screen);
  // Both files went, taken by the node.
  EXPECT_FALSE(fs::exists(board.Path("BBS/NIGHT1.REQ")));
  EXPECT_FALSE(fs::exists(board.Path("BBS/NIGHT1.ANS")));

  qt::RunOptions night;
  night.args = {"1", "p"};
  night.cwd = "BBS";
  night.fake_time = qt::kNow;
  ASSERT_EQ(copy.Run("duskwork", night).exit_code, 0);
  EXPECT_EQ(NightFiles(board), NightFiles(copy));
  EXPECT_EQ(qt::NightsOf(board, '1'), 1);
}

// No watcher: night.bat gives up after its time-out (shortened here from 60
// minutes to 3 seconds), says so, takes its request back and returns.
TEST(DosboxBridge, NoAnswerWithinTheTimeOut) {
  if (!Ready()) GTEST_SKIP() << "dosbox is not installed, or nasm was not there to assemble the DOS programs";
  qt::Board board;
  qt::WriteServedBoard(board, "2");
  InstallNightBat(board);
  std::string bat = board.ReadFile("BBS/NIGHT.BAT");
  for (const auto& [counter, shortened] : {std::pair<std::string, std::string>{std::string(60, 's'), "sss"},
                                           std::pair<std::string, std::string>{std::string(60, 'm'), "m"}}) {
    const size_t at = bat.find("\"" + counter + "\"");
    ASSERT_NE(at, std::string::npos) << counter;
    bat.replace(at + 1, counter.size(), shortened);
  }
  board.WriteFile("BBS/NIGHT.BAT", bat);
  const pid_t dosbox = StartDosbox(board, "NODE2", "CALL NIGHT.BAT 2\r\nECHO night.bat returned\r\nSCREEN\r\n");
  ASSERT_EQ(WaitForDosbox(dosbox), 0);
  const std::vector<std::string> screen = Screen(board, "SCREEN.TXT");
  EXPECT_TRUE(Holds(screen, "Night of node 2: no answer from the host after 60 minutes.")) << Joined(screen);
  EXPECT_TRUE(Holds(screen, "night.bat returned")) << Joined(screen);
  EXPECT_FALSE(fs::exists(board.Path("BBS/NIGHT2.REQ")));
  EXPECT_EQ(qt::NightsOf(board, '2'), 0);
}

// Without NIGHTWT.COM beside it night.bat could not wait a second at a
// time and would give up at once: it says what is missing and asks nothing.
TEST(DosboxBridge, WithoutItsWaitNightBatAsksNothing) {
  if (!Ready()) GTEST_SKIP() << "dosbox is not installed, or nasm was not there to assemble the DOS programs";
  qt::Board board;
  qt::WriteServedBoard(board, "2");
  InstallNightBat(board);
  fs::remove(board.Path("BBS/NIGHTWT.COM"));
  const pid_t dosbox = StartDosbox(board, "NODE2", "CALL NIGHT.BAT 2\r\nECHO night.bat returned\r\nSCREEN\r\n");
  ASSERT_EQ(WaitForDosbox(dosbox), 0);
  const std::vector<std::string> screen = Screen(board, "SCREEN.TXT");
  EXPECT_TRUE(Holds(screen, "NIGHT.BAT: NIGHTWT.COM, its one-second wait, is missing: copy it here")) << Joined(screen);
  EXPECT_TRUE(Holds(screen, "night.bat returned")) << Joined(screen);
  EXPECT_FALSE(Holds(screen, "Night of node 2: no answer from the host after 60 minutes.")) << Joined(screen);
  EXPECT_FALSE(fs::exists(board.Path("BBS/NIGHT2.REQ")));
}

// An answer that the node never took (it was closed while it waited) was
// written on the host after the emulator last read the directory: night.bat
// does not take it for tonight's, and the night runs.
TEST(DosboxBridge, AnAnswerLeftFromBeforeIsNotTonights) {
  if (!Ready()) GTEST_SKIP() << "dosbox is not installed, or nasm was not there to assemble the DOS programs";
  qt::Board board;
  qt::WriteServedBoard(board, "2");
  InstallNightBat(board);
  const pid_t dosbox = StartDosbox(board, "NODE2",
                                   "DIR >NUL\r\nECHO x>READY.TXT\r\nNIGHTWT\r\nNIGHTWT\r\nNIGHTWT\r\nCALL NIGHT.BAT 2\r\n"
                                   "SCREEN\r\n");
  ASSERT_TRUE(qt::WaitUntil([&] { return fs::exists(board.Path("BBS/READY.TXT")); }, 30));
  board.WriteFile("BBS/NIGHT2.ANS", "Node 2: an answer from the night before.\r\n");
  // No watcher until the request is there: the old answer is the only one.
  qt::WaitUntil([&] { return fs::exists(board.Path("BBS/NIGHT2.REQ")); }, 30);
  qt::Watcher watcher(board);
  watcher.Start({"--wait", "0", "--nodes", "none"});
  ASSERT_EQ(WaitForDosbox(dosbox), 0) << watcher.Log();
  EXPECT_EQ(watcher.Stop(), 0);
  const std::vector<std::string> screen = Screen(board, "SCREEN.TXT");
  EXPECT_FALSE(Holds(screen, "Node 2: an answer from the night before.")) << Joined(screen);
  EXPECT_TRUE(Holds(screen, "Node 2: duskwork 2 ended with exit code 0.")) << Joined(screen);
  EXPECT_EQ(qt::NightsOf(board, '2'), 1) << watcher.Log();
}

// Two nodes at once, node 2 taking its number from NODE: the full night
// waits for node 2, which is held in its event until node 1's night is done.
TEST(DosboxBridge, TwoNodesAtOnce) {
  if (!Ready()) GTEST_SKIP() << "dosbox is not installed, or nasm was not there to assemble the DOS programs";
  qt::Board board;
  qt::WriteServedBoard(board, "12");
  InstallNightBat(board);
  qt::Watcher watcher(board);
  watcher.Start({"--wait", "60", "--nodes", "2"});
  const pid_t first = StartDosbox(board, "NODE1", "CALL NIGHT.BAT 1 P\r\nSCREEN SCREEN1.TXT\r\n");
  const pid_t second = StartDosbox(board, "NODE2", "SET NODE=2\r\nCALL NIGHT.BAT\r\nSCREEN SCREEN2.TXT\r\n");
  EXPECT_EQ(WaitForDosbox(first), 0) << watcher.Log();
  EXPECT_EQ(WaitForDosbox(second), 0) << watcher.Log();
  EXPECT_EQ(watcher.Stop(), 0);
  const std::vector<std::string> one = Screen(board, "SCREEN1.TXT");
  const std::vector<std::string> two = Screen(board, "SCREEN2.TXT");
  EXPECT_TRUE(Holds(one, "Node 1: duskwork 1 p ended with exit code 0.")) << Joined(one);
  EXPECT_TRUE(Holds(two, "Node 2: duskwork 2 ended with exit code 0.")) << Joined(two);
  EXPECT_EQ(Joined(one).find("Not in the nightly event"), std::string::npos) << Joined(one);
  const std::string log = watcher.Log();
  EXPECT_LT(log.find("running duskwork 1 p"), log.find("running duskwork 2\n")) << log;
  EXPECT_EQ(qt::NightsOf(board, '1'), 1);
  EXPECT_EQ(qt::NightsOf(board, '2'), 1);
  for (const char* left : {"BBS/NIGHT1.REQ", "BBS/NIGHT1.ANS", "BBS/NIGHT2.REQ", "BBS/NIGHT2.ANS"}) {
    EXPECT_FALSE(fs::exists(board.Path(left))) << left;
  }
}

}  // namespace
