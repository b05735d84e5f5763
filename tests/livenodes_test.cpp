// Nights beside a node at work: a stand-in node (tests/tools/standin) posts
// messages, counts calls, rewrites a user record and logs callers at random
// moments while nights of every kind run; afterwards everything it wrote is
// in the board, counted once, and no night kept it waiting a second.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/messagebases.h"
#include "tests/support/records.h"

namespace qt {
namespace {

// The stand-in node, started in the background; Stop ends it and gives
// what it printed.
class StandIn {
 public:
  StandIn(const Board& board, int seed, const std::vector<std::string>& bases) {
    out_ = board.Path("standin.out");
    std::vector<std::string> args = {QUARNELL_BINARY_DIR "/bin/standin", board.Path("BBS"), std::to_string(seed)};
    args.insert(args.end(), bases.begin(), bases.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
      close_range(3, ~0U, 0);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  std::vector<std::string> Stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(out_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  pid_t pid_ = -1;
  std::string out_;
};

template <typename Record>
Record RecordAt(const std::string& bytes, size_t index) {
  Record record;
  std::memcpy(&record, bytes.data() + index * sizeof record, sizeof record);
  return record;
}

void StoreBase(const Board& board, const std::string& name, const std::vector<qt::bases::Message>& messages) {
  const qt::bases::BaseBytes bytes = qt::bases::Build(messages, 3);
  board.WriteFile("BBS/MSGS/" + name + ".BRD", bytes.brd);
  board.WriteFile("BBS/MSGS/" + name + ".MIX", bytes.mix);
}

// One dead message more at the end of a base, so that the next pack has
// something to do there.
void AddDeadMessage(const Board& board, const std::string& name) {
  std::string brd = board.ReadFile("BBS/MSGS/" + name + ".BRD");
  std::string mix = board.ReadFile("BBS/MSGS/" + name + ".MIX");
  qt::bases::Message dead;
  dead.id = 9000;
  dead.active = false;
  dead.lines = {"gone"};
  qt::bases::BaseBytes bytes = qt::bases::Build({dead});
  qs::MessageIndexEntry entry;
  std::memcpy(&entry, bytes.mix.data(), sizeof entry);
  entry.HeaderPos.set(static_cast<int32_t>(brd.size()));
  qs::MessageHeader header;
  std::memcpy(&header, bytes.brd.data(), sizeof header);
  header.TextPos.set(static_cast<int32_t>(brd.size() + sizeof header));
  std::memcpy(bytes.brd.data(), &header, sizeof header);
  board.WriteFile("BBS/MSGS/" + name + ".BRD", brd + bytes.brd);
  board.WriteFile("BBS/MSGS/" + name + ".MIX", mix + BytesOf(entry));
}

std::vector<std::string> LogLines(const Board& board) {
  std::vector<std::string> lines;
  std::istringstream in(board.ReadFile("BBS/GFILES/USER.LOG"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(NightsBesideANode, EverythingTheNodeWroteIsInTheBoardOnceAndItNeverWaitedASecond) {
  Board board;
  qs::StatusRecord status = InstalledStatus();
  status.LastRunDate = kYesterday;
  status.TodayStats.StatsDate = kYesterday;
  status.TodayStats.Calls.set(4);
  WriteNightlyFiles(board, status);
  const std::vector<std::string> bases = {"GENERAL", "TECH", "SALES"};
  std::string boards;
  for (const std::string& name : bases) {
    qs::BoardRecord record = qc::ZeroRecord<qs::BoardRecord>();
    record.BoardTitle = name;
    record.BaseName = name;
    boards += BytesOf(record);
  }
  board.WriteFile(layout::kBoards, boards);
  std::vector<qt::bases::Message> messages = qt::bases::RandomMessages(3, 400);
  for (qt::bases::Message& message : messages) message.active = message.id % 3 != 0;
  StoreBase(board, "EMAIL", messages);
  for (const std::string& name : bases) StoreBase(board, name, messages);
  board.WriteFile("BBS/TRAP/S1OP.LOG", "node 1 day\r\n");
  board.WriteFile("BBS/TRAP/S2OP.LOG", "node 2 day\r\n");
  board.WriteFile("BBS/GFILES/USER.LOG", "\r\nCallers log for 03/04/24:\r\n\r\n");
  const int allowance = status.DailyMinutesByLevel[InstalledSysop().SecurityLevel].get();

  struct Night {
    std::vector<std::string> args;
    std::string when;
    bool rollover;
  };
  const Night nights[] = {
      {{"2"}, "2024-03-05 04:00:00", false},      {{"1", "p"}, "2024-03-05 04:10:00", true},
      {{"1", "p"}, "2024-03-05 04:20:00", false}, {{"1"}, "2024-03-06 04:00:00", true},
      {{"2"}, "2024-03-06 04:10:00", false},      {{"1", "p"}, "2024-03-07 04:00:00", true},
      {{"1", "p"}, "2024-03-07 04:10:00", false},
  };
  std::map<std::string, std::vector<std::string>> posted;
  std::vector<std::string> noted;  // lines in node 2's sysop log
  int calls = 0, user_writes = 0, seed = 0;
  for (const Night& night : nights) {
    SCOPED_TRACE("night " + std::to_string(seed + 1));
    for (const std::string& name : bases) AddDeadMessage(board, name);
    StandIn node(board, ++seed, bases);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const RunResult run = board.Run("duskwork", night.args, "BBS", night.when);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::vector<std::string> did = node.Stop();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    std::vector<std::string> logged;
    for (const std::string& line : did) {
      std::istringstream words(line);
      std::string what, base;
      words >> what;
      if (what == "posted") {
        words >> base;
        posted[base].push_back(line.substr(what.size() + base.size() + 2));
      } else if (what == "logged") {
        logged.push_back(line.substr(what.size() + 1));
      } else if (what == "noted") {
        noted.push_back(line.substr(what.size() + 1));
      } else if (what == "calls") {
        int n = 0;
        words >> n;
        calls += n;
      } else if (what == "user") {
        int n = 0;
        words >> n;
        user_writes += n;
      } else if (what == "longest-open-wait-ms") {
        int ms = 0;
        words >> ms;
        EXPECT_LT(ms, 1000) << "the node waited on the night";
      }
    }
    // The callers log: a night that starts a new day drops what came before
    // it, but once a line of the node is in the new log, every later one is.
    const std::vector<std::string> log = LogLines(board);
    bool kept = !night.rollover;
    for (const std::string& line : logged) {
      const bool in_log = std::count(log.begin(), log.end(), line) == 1;
      if (kept) {
        EXPECT_TRUE(in_log) << line;
      } else {
        kept = in_log;
      }
    }
    if (night.rollover) {
      EXPECT_EQ(log.at(1), "Callers log for " + night.when.substr(5, 2) + "/" + night.when.substr(8, 2) + "/24:");
    }
  }
  for (const std::string& name : bases) {
    const std::vector<std::string> texts = LiveTexts(board, name);
    for (const std::string& text : posted[name]) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << name << " " << text;
    }
  }
  // Node 2's lines in its sysop logs, current or closed, each once.
  std::string sysop_logs;
  for (const char* name : {"S2OP.LOG", "S2OP1.LOG", "S2OP2.LOG", "S2OP3.LOG", "S2OP4.LOG", "S2OP5.LOG"}) {
    if (board.Exists(std::string("BBS/TRAP/") + name)) sysop_logs += board.ReadFile(std::string("BBS/TRAP/") + name);
  }
  for (const std::string& line : noted) {
    const std::string whole = line + "\r\n";
    const size_t at = sysop_logs.find(whole);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) {
      EXPECT_EQ(sysop_logs.find(whole, at + 1), std::string::npos) << line;
    }
  }
  // Every call counted once: in the days the nights closed or in today's.
  const qs::StatusRecord now = RecordAt<qs::StatusRecord>(board.ReadFile(layout::kStatus), 0);
  const std::string history = board.ReadFile(layout::kHistory);
  const size_t closed = history.size() / sizeof(qs::DayStatsRecord) - 2;
  EXPECT_EQ(closed, 3u);
  int counted = now.TodayStats.Calls.get();
  for (size_t k = 0; k < closed; ++k) counted += RecordAt<qs::DayStatsRecord>(history, k).Calls.get();
  EXPECT_EQ(counted, 4 + calls);
  EXPECT_GT(calls, 0);
  // The node's own change to its user record is all there; the time it took
  // off today is at most what it took since the last new day.
  const qs::UserRecord user = RecordAt<qs::UserRecord>(board.ReadFile(layout::kUsers), 1);
  uint32_t counter = 0;
  std::memcpy(&counter, user.BlockI, sizeof counter);
  EXPECT_EQ(static_cast<int>(counter), user_writes);
  EXPECT_LE(user.TimeToday.get(), allowance);
}

// An undo while a node holds a file of the night open puts nothing back
// under it: it names the file and the program, and changes nothing.
TEST(NightsBesideANode, AnUndoRefusesWhileANodeHoldsAFileOfTheNightOpen) {
  Board board;
  qs::StatusRecord status = InstalledStatus();
  status.LastRunDate = kYesterday;
  WriteNightlyFiles(board, status);
  board.WriteFile(layout::kBoards, "");
  board.WriteFile("BBS/TRAP/S1OP.LOG", "node 1 day\r\n");
  ASSERT_EQ(board.Run("duskwork", {"--keep", "2", "1"}, "BBS", kNow).exit_code, 0);
  const std::string users = board.ReadFile(layout::kUsers), status_bytes = board.ReadFile(layout::kStatus);
  const int node = ::open(board.Path(layout::kUsers).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(node, 0);
  const RunResult undo = board.Run("duskwork", {"--undo", "--force"}, "BBS", kNow);
  ::close(node);
  EXPECT_EQ(undo.exit_code, 252) << undo.out;
  EXPECT_NE(undo.out.find("C:\\BBS\\GFILES\\USER.LST is open in "), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("Nothing was restored."), std::string::npos) << undo.out;
  EXPECT_EQ(board.ReadFile(layout::kUsers), users);
  EXPECT_EQ(board.ReadFile(layout::kStatus), status_bytes);
  // With the node gone, the undo goes ahead.
  EXPECT_EQ(board.Run("duskwork", {"--undo", "--force"}, "BBS", kNow).exit_code, 0);
}

// The check names the programs in the board's files, and whether the night
// can guard those files; with none and every file guardable it says nothing.
TEST(NightsBesideANode, TheCheckNamesTheProgramsHoldingTheBoardsFilesOpen) {
  Board board;
  WriteNightlyFiles(board, InstalledStatus());
  qs::BoardRecord general = qc::ZeroRecord<qs::BoardRecord>();
  general.BoardTitle = "General";
  general.BaseName = "GENERAL";
  board.WriteFile(layout::kBoards, BytesOf(general));
  StoreBase(board, "GENERAL", qt::bases::RandomMessages(2, 20));
  const RunResult quiet = board.Run("quarnell-check", {}, "BBS", "");
  EXPECT_EQ(quiet.out.find("Programs in the board's files"), std::string::npos) << quiet.out;

  const int node = ::open(board.Path("BBS/MSGS/GENERAL.MIX").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(node, 0);
  const RunResult held = board.Run("quarnell-check", {}, "BBS", "");
  ::close(node);
  EXPECT_EQ(held.exit_code, quiet.exit_code);
  EXPECT_NE(held.out.find("Programs in the board's files: C:\\BBS\\MSGS\\GENERAL.MIX open in e2e_tests (process " +
                          std::to_string(::getpid()) + "); the night can guard every file"),
            std::string::npos)
      << held.out;
}

}  // namespace
}  // namespace qt
