// duskwork --serve on a scratch board: the requests that the nodes' night.bat
// writes are run, each once, in the order the board needs, or refused with
// an answer that says why; a watcher stopped or killed at any moment runs no
// night twice and leaves no request unanswered.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/servedboard.h"
#include "tests/support/sourcefiles.h"

namespace {

namespace fs = std::filesystem;
using qt::NightsOf;
using qt::WaitUntil;
using qt::Watcher;

std::string Home(const qt::Board& board, const std::string& name) { return board.Path("BBS/" + name); }

bool Has(const qt::Board& board, const std::string& name) { return fs::exists(Home(board, name)); }

std::string Text(const qt::Board& board, const std::string& name) { return board.ReadFile("BBS/" + name); }

// What night.bat does: the request written whole; the node's old answer
// removed first.
void Ask(const qt::Board& board, char node, const std::string& text) {
  const std::string stem = std::string("NIGHT") + node;
  fs::remove(Home(board, stem + ".ANS"));
  board.WriteFile("BBS/" + stem + ".REQ", text);
}

bool AnswerFor(const qt::Board& board, char node) { return Has(board, std::string("NIGHT") + node + ".ANS"); }

void TakeAnswer(const qt::Board& board, const std::string& stem) {
  fs::remove(Home(board, stem + ".REQ"));
  fs::remove(Home(board, stem + ".ANS"));
}

TEST(Serve, RefusesEveryRequestThatIsNotANodeAndItsSwitch) {
  qt::Board board;
  qt::WriteServedBoard(board, "12");
  Watcher watcher(board);
  watcher.Start({"--wait", "0"});
  ASSERT_TRUE(watcher.Running()) << watcher.Log();

  enum class Kind { kFile, kLink, kPipe, kDirectory };
  struct Case {
    const char* stem;
    std::string content;
    Kind kind;
    const char* why;
  };
  const Case cases[] = {
      {"NIGHT2", "2 X\r\n", Kind::kFile, "\"X\" is not the packing switch P"},
      {"NIGHT2", "3\r\n", Kind::kFile, "it asks for node 3 but is node 2's file"},
      {"NIGHT2", "2 P 1\r\n", Kind::kFile, "it holds more than a node and the switch P"},
      {"NIGHT2", "2;sh -c x\r\n", Kind::kFile, "\"2;sh\" is no node from 1 to 9"},
      {"NIGHT2", "2\x01\r\n", Kind::kFile, "it holds bytes that are no text"},
      {"NIGHT2", "2" + std::string(20, ' ') + "\r\n", Kind::kFile, "it is larger than 16 bytes"},
      {"NIGHT0", "0\r\n", Kind::kFile, "\"0\" is no node from 1 to 9"},
      {"NIGHT12", "1\r\n", Kind::kFile, "its name names no node from 1 to 9"},
      {"NIGHT2", "", Kind::kLink, "it is a symbolic link, not a file"},
      {"NIGHT2", "", Kind::kPipe, "it is a named pipe, not a file"},
      {"NIGHT2", "", Kind::kDirectory, "it is a directory, not a file"},
  };
  const std::string users_before = board.ReadFile(qt::layout::kUsers);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stem) + " " + c.why);
    const std::string request = Home(board, std::string(c.stem) + ".REQ");
    switch (c.kind) {
      case Kind::kFile:
        board.WriteFile("BBS/" + std::string(c.stem) + ".REQ", c.content);
        break;
      case Kind::kLink:
        fs::create_symlink("GFILES/USER.LST", request);
        break;
      case Kind::kPipe:
        ASSERT_EQ(mkfifo(request.c_str(), 0644), 0);
        break;
      case Kind::kDirectory:
        fs::create_directory(request);
        break;
    }
    const std::string answer = std::string(c.stem) + ".ANS";
    ASSERT_TRUE(WaitUntil([&] { return Has(board, answer); })) << watcher.Log();
    EXPECT_NE(Text(board, answer).find("request refused: " + std::string(c.why) + ".\r\n"), std::string::npos)
        << Text(board, answer);
    EXPECT_NE(watcher.Log().find(std::string(c.stem) + ".REQ refused: " + c.why + "\n"), std::string::npos)
        << watcher.Log();
    fs::remove(Home(board, answer));
    fs::remove(request);
  }
  EXPECT_EQ(NightsOf(board, '1') + NightsOf(board, '2'), 0);
  EXPECT_EQ(watcher.Count("running"), 0u);
  EXPECT_EQ(board.ReadFile(qt::layout::kUsers), users_before);

  // A request as DOS writes it, in lower case and with the trailing blank
  // of "ECHO 2 >NIGHT2.REQ", still runs.
  board.WriteFile("BBS/night2.req", "2 \r\n");
  ASSERT_TRUE(WaitUntil([&] { return Has(board, "NIGHT2.ANS"); })) << watcher.Log();
  EXPECT_EQ(Text(board, "NIGHT2.ANS").substr(0, 45), "Node 2: duskwork 2 ended with exit code 0.\r\nU");
  EXPECT_EQ(NightsOf(board, '2'), 1);
  EXPECT_EQ(watcher.Stop(), 0);
}

TEST(Serve, TheFullNightWaitsForTheNodesDueAndNamesThoseThatDidNotAsk) {
  qt::Board board;
  qt::WriteServedBoard(board, "123");
  {
    Watcher watcher(board);
    watcher.Start({"--nodes", "2,3", "--wait", "3"});
    Ask(board, '1', "1 P\r\n");
    ASSERT_TRUE(WaitUntil([&] { return watcher.Count("waiting up to 3 s for node 2, node 3") == 1; }))
        << watcher.Log();
    // A node that asks twice before its night runs gets one night.
    board.WriteFile("BBS/NIGHT1.REQ", "1 p\r\n");
    Ask(board, '2', "2\r\n");
    ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '1') && AnswerFor(board, '2'); })) << watcher.Log();
    EXPECT_EQ(Text(board, "NIGHT1.ANS"),
              "Node 1: duskwork 1 p ended with exit code 0.\r\nCan't Open message base file\r\n"
              "Not in the nightly event after 3 s: node 3.\r\n");
    const std::string log = watcher.Log();
    // Node 2 was held in its event until the full night had run.
    EXPECT_LT(log.find("running duskwork 1 p"), log.find("running duskwork 2\n")) << log;
    EXPECT_NE(log.find("node 1 asked again before its night ran: one night for both"), std::string::npos) << log;
    EXPECT_EQ(NightsOf(board, '1'), 1);
    EXPECT_EQ(NightsOf(board, '2'), 1);
    EXPECT_FALSE(AnswerFor(board, '3'));
    TakeAnswer(board, "NIGHT1");
    TakeAnswer(board, "NIGHT2");
    EXPECT_EQ(watcher.Stop(), 0);
  }
  // The next night, without --nodes: the nodes that asked the night before
  // are waited for.
  Watcher watcher(board);
  watcher.Start({"--wait", "1"});
  Ask(board, '1', "1\r\n");
  ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '1'); })) << watcher.Log();
  EXPECT_NE(Text(board, "NIGHT1.ANS").find("Not in the nightly event after 1 s: node 2.\r\n"), std::string::npos)
      << Text(board, "NIGHT1.ANS");
  EXPECT_EQ(NightsOf(board, '1'), 2);
  // quarnell-check shows the last answer of each node.
  const qt::RunResult check = board.Run("quarnell-check", {}, "BBS");
  EXPECT_NE(check.out.find(": Node 2: duskwork 2 ended with exit code 0"), std::string::npos) << check.out;
  EXPECT_EQ(watcher.Stop(), 0);
}

// A night with the packing switch is a full run whichever node asks for it:
// it waits for node 1 and the other nodes due as node 1's does, and names
// those that did not come.
TEST(Serve, ANightWithThePackingSwitchWaitsForTheOtherNodesAsTheFullNightDoes) {
  qt::Board board;
  qt::WriteServedBoard(board, "123");
  Watcher watcher(board);
  watcher.Start({"--nodes", "3", "--wait", "3"});
  Ask(board, '2', "2 P\r\n");
  ASSERT_TRUE(WaitUntil([&] { return watcher.Count("waiting up to 3 s for node 1, node 3") == 1; }))
      << watcher.Log();
  Ask(board, '3', "3\r\n");
  ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '2') && AnswerFor(board, '3'); })) << watcher.Log();
  EXPECT_EQ(Text(board, "NIGHT2.ANS"),
            "Node 2: duskwork 2 p ended with exit code 0.\r\nCan't Open message base file\r\n"
            "Not in the nightly event after 3 s: node 1.\r\n");
  const std::string log = watcher.Log();
  EXPECT_LT(log.find("running duskwork 2 p"), log.find("running duskwork 3\n")) << log;
  EXPECT_EQ(NightsOf(board, '2'), 1);
  EXPECT_EQ(NightsOf(board, '3'), 1);
  EXPECT_EQ(watcher.Stop(), 0);
}

// Where node 1 asked the night before, another node that asks first is held
// in its event for node 1's full night, and runs after it.
TEST(Serve, ANodeThatAsksBeforeNodeOneWaitsForTheFullNight) {
  qt::Board board;
  qt::WriteServedBoard(board, "12");
  const std::string yesterday = std::to_string(time(nullptr) - 24 * 3600);
  board.WriteFile("BBS/DUSKSERV.DAT", "1 " + yesterday + " - Node 1: \r\n2 " + yesterday + " - Node 2: \r\n");
  Watcher watcher(board);
  watcher.Start({"--wait", "20"});
  Ask(board, '2', "2\r\n");
  ASSERT_TRUE(WaitUntil([&] { return watcher.Count("node 2 waits up to 20 s for node 1's full night") == 1; }))
      << watcher.Log();
  Ask(board, '1', "1\r\n");
  ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '1') && AnswerFor(board, '2'); }, 10)) << watcher.Log();
  EXPECT_EQ(Text(board, "NIGHT1.ANS").find("Not in the nightly event"), std::string::npos) << Text(board, "NIGHT1.ANS");
  const std::string log = watcher.Log();
  EXPECT_LT(log.find("running duskwork 1\n"), log.find("running duskwork 2\n")) << log;
  EXPECT_EQ(watcher.Stop(), 0);
}

TEST(Serve, OneWatcherABoardAndSigtermEndsIt) {
  qt::Board board;
  qt::WriteServedBoard(board, "1");
  Watcher watcher(board);
  watcher.Start();
  ASSERT_TRUE(watcher.Running()) << watcher.Log();
  const qt::RunResult second = board.Run("duskwork", {"--serve"}, "BBS");
  EXPECT_EQ(second.exit_code, 253);
  EXPECT_NE(second.err.find("another duskwork --serve holds this board (DUSKSERV.LCK)"), std::string::npos)
      << second.err;
  EXPECT_EQ(watcher.Stop(SIGTERM), 0);
  EXPECT_NE(watcher.Log().find("stopping on Terminated\nduskwork --serve: stopped\n"), std::string::npos)
      << watcher.Log();

  // Elsewhere than a board's home, or with a node or a night's option, it
  // does not start.
  EXPECT_EQ(board.Run("duskwork", {"--serve"}, "BBS/GFILES").exit_code, 254);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--serve", "1"}, {"--serve", "--keep", "2"}, {"--wait", "5", "1"},
        {"--serve", "--nodes", "2,x"}, {"--serve", "--wait", "-1"}}) {
    const qt::RunResult refused = board.Run("duskwork", args, "BBS");
    EXPECT_EQ(refused.exit_code, 2) << args[1] << refused.err;
  }
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(line.substr(paren + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

// SIGTERM, the service's stop, while a night runs: the watcher lets the
// night finish, answers it and ends with exit code 0. The night is caught
// and stopped (SIGSTOP) as soon as it is started, and let go after the
// SIGTERM.
TEST(Serve, SigtermDuringANightAnswersItBeforeTheEnd) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    qt::Board board;
    qt::WriteServedBoard(board, "2");
    Watcher watcher(board);
    watcher.Start();
    Ask(board, '2', "2\r\n");
    std::vector<pid_t> night;
    for (int look = 0; look < 20000 && night.empty() && !AnswerFor(board, '2'); ++look) {
      night = ChildrenOf(watcher.pid());
      if (night.empty()) usleep(200);
    }
    if (night.empty()) continue;  // it was over before it was caught
    // Caught only if it is still there, stopped.
    if (kill(night[0], SIGSTOP) != 0) continue;
    char state = 0;
    WaitUntil([&] {
      std::ifstream stat("/proc/" + std::to_string(night[0]) + "/stat");
      std::string line;
      std::getline(stat, line);
      const size_t paren = line.rfind(')');
      state = paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : 'X';
      return state == 'T' || state == 'Z' || state == 'X';
    }, 5);
    if (state != 'T') continue;
    kill(watcher.pid(), SIGTERM);
    usleep(300000);
    EXPECT_TRUE(watcher.Running()) << watcher.Log();
    EXPECT_FALSE(AnswerFor(board, '2'));
    kill(night[0], SIGCONT);
    EXPECT_EQ(watcher.Stop(0), 0) << watcher.Log();
    ASSERT_TRUE(AnswerFor(board, '2')) << watcher.Log();
    EXPECT_EQ(Text(board, "NIGHT2.ANS").substr(0, 42), "Node 2: duskwork 2 ended with exit code 0.");
    EXPECT_NE(watcher.Log().find("stopping on Terminated\nduskwork --serve: stopped\n"), std::string::npos)
        << watcher.Log();
    EXPECT_EQ(NightsOf(board, '2'), 1);
    return;
  }
  GTEST_SKIP() << "every night ended before it could be caught";
}

// A request left from before the watcher started: run when it is fresh,
// answered "stale" when it is older than night.bat waits, and left alone
// when its answer is there already.
TEST(Serve, RequestsFoundAtTheStart) {
  qt::Board board;
  qt::WriteServedBoard(board, "123");
  Ask(board, '2', "2\r\n");
  Ask(board, '3', "3\r\n");
  struct timeval old[2] = {{time(nullptr) - 2 * 3600, 0}, {time(nullptr) - 2 * 3600, 0}};
  ASSERT_EQ(utimes(Home(board, "NIGHT3.REQ").c_str(), old), 0);
  board.WriteFile("BBS/NIGHT1.REQ", "1\r\n");
  board.WriteFile("BBS/NIGHT1.ANS", "an answer the node has not taken yet\r\n");
  // The check names the request that no watcher has answered in time.
  const qt::RunResult check = board.Run("quarnell-check", {}, "BBS");
  EXPECT_EQ(check.exit_code, 1) << check.out;
  EXPECT_NE(check.out.find("NIGHT3.REQ"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("a request without an answer for 120 minutes"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("duskwork --serve set up, no night served yet; 2 requests wait"), std::string::npos)
      << check.out;
  Watcher watcher(board);
  watcher.Start({"--wait", "0"});
  ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '2') && AnswerFor(board, '3'); })) << watcher.Log();
  EXPECT_NE(Text(board, "NIGHT3.ANS").find("Node 3: request not run: it is stale, written 120 minutes ago"),
            std::string::npos)
      << Text(board, "NIGHT3.ANS");
  EXPECT_EQ(NightsOf(board, '1'), 0);
  EXPECT_EQ(NightsOf(board, '2'), 1);
  EXPECT_EQ(NightsOf(board, '3'), 0);
  EXPECT_EQ(Text(board, "NIGHT1.ANS"), "an answer the node has not taken yet\r\n");
  EXPECT_EQ(watcher.Stop(), 0);
}

// The node that asked was gone before it took its answer (the emulator was
// closed): its next request, the next night, is run and answered afresh.
TEST(ServeFaults, ANodeGoneBeforeItsAnswerIsServedAgainAtItsNextRequest) {
  qt::Board board;
  qt::WriteServedBoard(board, "2");
  Watcher watcher(board);
  watcher.Start();
  board.WriteFile("BBS/NIGHT2.REQ", "2\r\n");
  ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '2'); })) << watcher.Log();
  const std::string first = Text(board, "NIGHT2.ANS");
  usleep(50000);
  // Written over, the old answer still there (a night.bat that did not
  // remove it first).
  board.WriteFile("BBS/NIGHT2.REQ", "2\r\n");
  ASSERT_TRUE(WaitUntil([&] { return watcher.Count("ended with exit code") == 2 && AnswerFor(board, '2'); }))
      << watcher.Log();
  EXPECT_NE(watcher.Log().find("NIGHT2.ANS removed: an answer older than the request"), std::string::npos)
      << watcher.Log();
  EXPECT_EQ(NightsOf(board, '2'), 2);
  EXPECT_EQ(watcher.Stop(), 0);
}

// The watcher killed (SIGKILL, no chance to tidy up) at moments sampled over
// a night of three nodes, then started again: each node's night has run at
// most once, and every request is answered; a night that began before the
// kill is answered as such, never run again.
TEST(ServeFaults, AWatcherKilledAtAnyMomentRunsNoNightTwiceAndAnswersEveryRequest) {
  for (int delay_ms : {0, 2, 5, 10, 20, 35, 60, 100, 160, 250}) {
    SCOPED_TRACE("killed after " + std::to_string(delay_ms) + " ms");
    qt::Board board;
    qt::WriteServedBoard(board, "123");
    Watcher watcher(board);
    watcher.Start({"--wait", "0", "--nodes", "none"});
    Ask(board, '2', "2\r\n");
    Ask(board, '3', "3\r\n");
    Ask(board, '1', "1 P\r\n");
    usleep(delay_ms * 1000);
    watcher.Kill();
    // A night the killed watcher let go runs on to its end meanwhile.
    usleep(300000);
    watcher.Start({"--wait", "0", "--nodes", "none"});
    ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '1') && AnswerFor(board, '2') && AnswerFor(board, '3'); }))
        << watcher.Log();
    for (char node : {'1', '2', '3'}) {
      SCOPED_TRACE(std::string("node ") + node);
      const std::string answer = Text(board, std::string("NIGHT") + node + ".ANS");
      const int nights = NightsOf(board, node);
      if (answer.find("ended with exit code 0.") != std::string::npos) {
        EXPECT_EQ(nights, 1) << answer;
      } else {
        EXPECT_NE(answer.find("the night began, but duskwork --serve stopped before it ended"), std::string::npos)
            << answer;
        EXPECT_LE(nights, 1) << answer;
      }
    }
    // Its note of the night under way goes once the answer is written.
    EXPECT_TRUE(WaitUntil([&] { return !Has(board, "DUSKSERV.RUN"); }, 5));
    EXPECT_EQ(watcher.Stop(), 0);
  }
}

// What stands under the watcher's own scratch names (a named pipe, a link
// to a file elsewhere) is replaced, never waited on or written through.
TEST(ServeFaults, WhatStandsUnderItsScratchNamesIsReplaced) {
  qt::Board board;
  qt::WriteServedBoard(board, "2");
  board.WriteFile("elsewhere", "not the watcher's\n");
  ASSERT_EQ(mkfifo(Home(board, "NIGHT2.$$$").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Home(board, "DUSKSERV.OUT").c_str(), 0644), 0);
  fs::create_symlink(board.Path("elsewhere"), Home(board, "DUSKSERV.$$$"));
  Watcher watcher(board);
  watcher.Start({"--wait", "0", "--nodes", "none"});
  Ask(board, '2', "2\r\n");
  ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '2') && Has(board, "DUSKSERV.DAT"); })) << watcher.Log();
  EXPECT_EQ(Text(board, "NIGHT2.ANS"), "Node 2: duskwork 2 ended with exit code 0.\r\nUpdating sysop logs\r\n");
  EXPECT_EQ(board.ReadFile("elsewhere"), "not the watcher's\n");
  EXPECT_EQ(NightsOf(board, '2'), 1);
  EXPECT_EQ(watcher.Stop(), 0) << watcher.Log();
}

// A night let go by a watcher that was then killed runs on without it
// (here the test holds the board's lock, as that night does). The next
// watcher answers its node only once the board is free again, so that the
// node stays in its event until the night is over; stopped meanwhile, it
// leaves the night noted for the start after.
TEST(ServeFaults, ANightThatOutlivesItsWatcherIsAnsweredOnlyOnceItIsOver) {
  qt::Board board;
  qt::WriteServedBoard(board, "2");
  Ask(board, '2', "2\r\n");
  struct stat request {};
  ASSERT_EQ(stat(Home(board, "NIGHT2.REQ").c_str(), &request), 0);
  board.WriteFile("BBS/DUSKSERV.RUN",
                  "2 NIGHT2 " + std::to_string(request.st_dev) + " " + std::to_string(request.st_ino) + " " +
                      std::to_string(static_cast<long long>(request.st_mtim.tv_sec) * 1000000000 +
                                     request.st_mtim.tv_nsec) +
                      " " + std::to_string(request.st_size) + "\n");
  const int night = open(board.Path("BBS").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(night, 0);
  ASSERT_EQ(flock(night, LOCK_EX), 0);

  Watcher watcher(board);
  watcher.Start({"--wait", "0"});
  ASSERT_TRUE(WaitUntil([&] { return watcher.Count("its answer waits for its end") == 1; }, 10)) << watcher.Log();
  usleep(1500000);
  EXPECT_FALSE(AnswerFor(board, '2')) << watcher.Log();
  EXPECT_EQ(watcher.Stop(), 0) << watcher.Log();
  EXPECT_TRUE(Has(board, "DUSKSERV.RUN"));
  EXPECT_FALSE(AnswerFor(board, '2'));

  watcher.Start({"--wait", "0"});
  ASSERT_TRUE(WaitUntil([&] { return watcher.Count("its answer waits for its end") == 2; }, 10)) << watcher.Log();
  close(night);
  ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '2'); }, 10)) << watcher.Log();
  EXPECT_NE(Text(board, "NIGHT2.ANS").find("the night began, but duskwork --serve stopped before it ended"),
            std::string::npos)
      << Text(board, "NIGHT2.ANS");
  EXPECT_TRUE(WaitUntil([&] { return !Has(board, "DUSKSERV.RUN"); }, 5));
  EXPECT_EQ(NightsOf(board, '2'), 0);  // never run by the watcher itself
  EXPECT_EQ(watcher.Stop(), 0);
}

using qt::SourceFile;

// duskwork(1) shows night.bat as it is shipped, in roff's escapes.
TEST(ServeDocs, TheManualPageShowsTheShippedNightBat) {
  const std::string page = SourceFile("man/duskwork.1");
  const size_t marker = page.find(".\\\" night.bat as shipped");
  ASSERT_NE(marker, std::string::npos);
  const size_t start = page.find(".EX\n", marker) + 4;
  const size_t end = page.find(".EE\n", start);
  std::string shown;
  for (size_t i = start; i < end; ++i) {
    if (page.compare(i, 2, "\\e") == 0) {
      shown += '\\';
      ++i;
    } else if (page.compare(i, 2, "\\-") == 0) {
      shown += '-';
      ++i;
    } else if (page.compare(i, 2, "\\&") == 0) {
      ++i;
    } else {
      shown += page[i];
    }
  }
  EXPECT_EQ(shown, SourceFile("dist/night.bat"));
}

// The watcher killed, and then failed (EIO), at every call it makes in turn
// (the fault runner counts them), with two requests waiting at its start,
// then started again: no night runs twice, and a night that ran is never
// answered as one that did not.
TEST(ServeFaults, AWatcherKilledOrFailedAtEachOfItsCallsRunsNoNightTwice) {
  const std::string faultrun = qt::ProgramPath("faultrun");
  if (access(faultrun.c_str(), X_OK) != 0) GTEST_SKIP() << "faultrun is not built";
  const std::vector<std::string> args = {"--wait", "0", "--nodes", "none"};
  auto board_with_requests = [](const qt::Board& board) {
    qt::WriteServedBoard(board, "12");
    Ask(board, '2', "2\r\n");
    Ask(board, '1', "1 P\r\n");
  };
  long calls = 0;
  {
    qt::Board board;
    board_with_requests(board);
    Watcher watcher(board);
    watcher.Start(args, {}, {faultrun, "--count"});
    ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '1') && AnswerFor(board, '2'); })) << watcher.Log();
    ASSERT_EQ(watcher.Stop(), 0) << watcher.Log();
    const std::string log = watcher.Log();
    const size_t at = log.find("faultrun: calls ");
    ASSERT_NE(at, std::string::npos) << log;
    calls = std::stol(log.substr(at + 16));
  }
  ASSERT_GT(calls, 20);
  const long step = std::max(1L, calls / 60);
  for (long at = 1; at <= 2 * calls; at += step) {
    // First each call killed, then each call failed (EIO).
    const bool kill = at <= calls;
    const long call = kill ? at : at - calls;
    SCOPED_TRACE((kill ? "killed at call " : "failed at call ") + std::to_string(call) + " of " +
                 std::to_string(calls));
    qt::Board board;
    board_with_requests(board);
    {
      Watcher killed(board);
      killed.Start(args, {}, {faultrun, kill ? "--kill-at" : "--fail-at", std::to_string(call)});
      // Past the last call it waits for more: stopped when both are answered.
      WaitUntil([&] { return !killed.Running() || (AnswerFor(board, '1') && AnswerFor(board, '2')); });
      killed.Kill();
    }
    usleep(200000);  // a night it let go runs on to its end
    Watcher watcher(board);
    watcher.Start(args);
    ASSERT_TRUE(WaitUntil([&] { return AnswerFor(board, '1') && AnswerFor(board, '2'); })) << watcher.Log();
    for (char node : {'1', '2'}) {
      const std::string answer = Text(board, std::string("NIGHT") + node + ".ANS");
      const int nights = NightsOf(board, node);
      const bool ran = answer.find("ended with exit code 0.") != std::string::npos;
      const bool began = answer.find("the night began, but duskwork --serve stopped before it ended") !=
                         std::string::npos;
      EXPECT_LE(nights, 1) << node << ": " << answer;
      if (ran) {
        EXPECT_EQ(nights, 1) << node << ": " << answer;
      }
      // A night that ran is never answered as one that did not.
      if (nights == 1) {
        EXPECT_TRUE(ran || began) << node << ": " << answer;
      }
      // Killed, nothing but the night's own answer or this one.
      if (kill) {
        EXPECT_TRUE(ran || began) << node << ": " << answer;
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return !Has(board, "DUSKSERV.RUN"); }, 5));
    EXPECT_EQ(watcher.Stop(), 0);
  }
}

}  // namespace
