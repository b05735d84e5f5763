// A node under the real emulator beside a night: DOSBox runs NODEPOST.COM
// (tests/dos), which opens GENERAL.BRD and .MIX, waits, appends a message as
// the board does and closes them, while `duskwork 1 p` packs the bases. The
// emulator holds the host files open as long as the DOS program does, so
// the night sees the node, leaves the base to it, and the message is there.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"
#include "store/msgbase.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/messagebases.h"
#include "tests/support/records.h"

namespace {

constexpr const char* kDosbox = "/usr/bin/dosbox";
const std::string kNodePost = QUARNELL_BINARY_DIR "/dos/NODEPOST.COM";

bool WaitFor(const qt::Board& board, const std::string& name, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!board.Exists(name)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(DosboxNode, AMessagePostedWhileThePackRunsIsInTheBaseAfterwards) {
  if (access(kDosbox, X_OK) != 0) GTEST_SKIP() << "dosbox is not installed";
  if (access(kNodePost.c_str(), R_OK) != 0) GTEST_SKIP() << "NODEPOST.COM is not built (nasm)";

  qt::Board board;
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = qt::kYesterday;
  qt::WriteNightlyFiles(board, status);
  qs::BoardRecord general = qc::ZeroRecord<qs::BoardRecord>();
  general.BoardTitle = "General";
  general.BaseName = "GENERAL";
  board.WriteFile(qt::layout::kBoards, qt::BytesOf(general));
  std::vector<qt::bases::Message> messages = qt::bases::RandomMessages(5, 300);
  for (qt::bases::Message& message : messages) message.active = message.id % 4 != 0;  // the pack has work
  const qt::bases::BaseBytes base = qt::bases::Build(messages, 2);
  board.WriteFile("BBS/MSGS/GENERAL.BRD", base.brd);
  board.WriteFile("BBS/MSGS/GENERAL.MIX", base.mix);
  board.WriteFile("BBS/TRAP/S1OP.LOG", "node 1 day\r\n");
  {
    std::ifstream in(kNodePost, std::ios::binary);
    board.WriteFile("NODEPOST.COM", std::string(std::istreambuf_iterator<char>(in), {}));
  }
  board.WriteFile("node.conf", "[sdl]\nfullscreen=false\n\n[autoexec]\nmount C \"" + board.root() +
                                   "\" -nocachedir\nc:\nNODEPOST.COM\nexit\n");

  const std::string conf = board.Path("node.conf");
  const pid_t emulator = ::fork();
  if (emulator == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    close_range(3, ~0U, 0);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("HOME", board.root().c_str(), 1);
    ::execl(kDosbox, kDosbox, "-conf", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool opened = WaitFor(board, "OPENED.TXT", 60);
  qt::RunResult night;
  if (opened) night = board.Run("duskwork", {"1", "p"}, "BBS", qt::kNow);
  const bool posted = WaitFor(board, "POSTED.TXT", 60);
  ::kill(emulator, SIGTERM);
  int status_code = 0;
  ::waitpid(emulator, &status_code, 0);
  ASSERT_TRUE(opened) << "NODEPOST.COM did not start under the emulator";
  ASSERT_TRUE(posted) << "NODEPOST.COM did not post";
  EXPECT_EQ(night.exit_code, 0) << night.out;
  EXPECT_NE(night.out.find("Base GENERAL left for the next night: a node has it open"), std::string::npos)
      << night.out;
  std::vector<std::string> texts = LiveTexts(board, "GENERAL");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "POSTED BY NODEPOST"), 1);

  // The next night, with no node in the base, packs it with the message.
  const qt::RunResult next = board.Run("duskwork", {"1", "p"}, "BBS", "2024-03-05 05:00:00");
  EXPECT_EQ(next.exit_code, 0) << next.out;
  EXPECT_EQ(next.out.find("left for the next night"), std::string::npos) << next.out;
  texts = LiveTexts(board, "GENERAL");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "POSTED BY NODEPOST"), 1);
  EXPECT_LT(board.ReadFile("BBS/MSGS/GENERAL.MIX").size(), base.mix.size());
}

}  // namespace
