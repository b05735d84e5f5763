// The watcher's looks at the names in the home directory: a look that fails
// is an error, never "not there". A request answered already, whose answer
// cannot be looked at, is not run again.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/board.h"
#include "tests/support/servedboard.h"

namespace {

// NIGHT2.REQ and, written after it, its answer: the night has been served.
void AnsweredBoard(const qt::Board& board) {
  qt::WriteServedBoard(board, "2");
  board.WriteFile("BBS/NIGHT2.REQ", "2\r\n");
  board.WriteFile("BBS/NIGHT2.ANS", "Node 2: duskwork 2 ended with exit code 0.\r\n");
  const struct timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, board.Path("BBS/NIGHT2.ANS").c_str(), later, 0), 0);
}

TEST(ServeLooks, ALookThatFailsNeverRunsAnAnsweredNightAgain) {
  const std::string faultrun = qt::ProgramPath("faultrun");
  if (access(faultrun.c_str(), X_OK) != 0) GTEST_SKIP() << "faultrun is not built";
  const std::vector<std::string> args = {"--wait", "0", "--nodes", "none"};
  std::vector<long> looks;
  {
    qt::Board board;
    AnsweredBoard(board);
    qt::Watcher watcher(board);
    watcher.Start(args, {}, {faultrun, "--calls-named", "lstat"});
    usleep(300000);
    ASSERT_EQ(watcher.Stop(), 0) << watcher.Log();
    const std::string log = watcher.Log();
    const size_t at = log.find("faultrun: lstat at");
    ASSERT_NE(at, std::string::npos) << log;
    std::istringstream numbers(log.substr(at + 18, log.find('\n', at) - at - 18));
    for (long call; numbers >> call;) looks.push_back(call);
    EXPECT_EQ(qt::NightsOf(board, '2'), 0) << log;
  }
  ASSERT_GE(looks.size(), 2u);  // the request's and its answer's
  for (long call : looks) {
    SCOPED_TRACE("lstat failed at call " + std::to_string(call));
    qt::Board board;
    AnsweredBoard(board);
    qt::Watcher failed(board);
    failed.Start(args, {}, {faultrun, "--fail-at", std::to_string(call)});
    // It stops with the look's error; a night let go would have run by now.
    EXPECT_TRUE(qt::WaitUntil([&] { return !failed.Running(); }, 5)) << failed.Log();
    EXPECT_NE(failed.Kill(), 0) << failed.Log();
    EXPECT_EQ(qt::NightsOf(board, '2'), 0) << failed.Log();
  }
}

}  // namespace
