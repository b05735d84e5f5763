// End-to-end runs of duskwork on scratch boards, dated with faketime.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace {
namespace fs = std::filesystem;

using namespace qt::layout;
using qt::kNow;
using qt::kToday;
using qt::kYesterday;

using qt::BytesOf;

template <typename T>
T RecordAt(const std::string& bytes, size_t n) {
  T record;
  EXPECT_GE(bytes.size(), (n + 1) * sizeof(T));
  if (bytes.size() >= (n + 1) * sizeof(T)) std::memcpy(&record, bytes.data() + n * sizeof(T), sizeof(T));
  return record;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Every file of the board, by path, with its bytes.
std::map<std::string, std::string> Snapshot(const qt::Board& board) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
    if (entry.is_regular_file()) {
      const std::string relative = fs::relative(entry.path(), board.root()).string();
      files[relative] = board.ReadFile(relative);
    }
  }
  return files;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

const std::vector<std::string> kBanner = {
    "         Quarnell Nightly Maintenance Performer",
    "                     Version 4.4",
    "Copyright (c) 1993-2026 The Quarnell support tools developers",
    "Released under the MIT License",
};

std::vector<std::string> BannerAnd(std::vector<std::string> more) {
  std::vector<std::string> lines = kBanner;
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

qs::StatusRecord DefaultStatus() {
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = kYesterday;
  status.TodayStats.StatsDate = kYesterday;
  status.TodayStats.ActiveMinutes.set(18);
  status.TodayStats.Calls.set(4);
  return status;
}

// A board as the installer leaves it, plus a current sysop log for nodes 1 and 2.
void MakeBoard(const qt::Board& board, const qs::StatusRecord& status = DefaultStatus()) {
  qt::WriteNightlyFiles(board, status);
  board.WriteFile("BBS/GFILES/BOARDS.DAT", "");
  board.WriteFile("BBS/TRAP/S1OP.LOG", "node 1 day\r\n");
  board.WriteFile("BBS/TRAP/S2OP.LOG", "node 2 day\r\n");
}

qt::RunResult Duskwork(const qt::Board& board, std::vector<std::string> args, const std::string& when = kNow) {
  return board.Run("duskwork", std::move(args), "BBS", when);
}

std::string Heading(const std::string& node) {
  const std::string rule = " " + std::string(35, '_') + "\r\n";
  const std::string blank = std::string(36, ' ') + "\r\n";
  return rule + blank + "  Quarnell Sysop Log for " + kToday + ": \r\n  Node: " + node + "\r\n" + rule + blank +
         "Maintenance accomplished via DUSKWORK.EXE\r\n";
}

TEST(DuskworkRun, UsageShowsBannerAndTouchesNothing) {
  qt::Board board;
  MakeBoard(board);
  const auto before = Snapshot(board);
  const qt::RunResult run = Duskwork(board, {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines(BannerAnd({"Usage:DUSKWORK nodenumber [p]"})));
  EXPECT_EQ(Snapshot(board), before);
  // An empty node argument names no node either.
  const qt::RunResult empty = Duskwork(board, {""});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, run.out);
  EXPECT_EQ(Snapshot(board), before);
}

TEST(DuskworkRun, RunKinds) {
  struct Row {
    std::vector<std::string> args;
    std::string performing;
    char node;
    bool full;
  };
  const Row rows[] = {
      {{"2"}, "Performing Maintenance on Node 2", '2', false},
      {{"a"}, "Performing Maintenance on Node A", 'A', false},
      {{"2", "x"}, "Performing Maintenance on Node 2", '2', true},
      {{"1"}, "Performing Maintenance on Node 1", '1', true},
      {{"12"}, "Performing Maintenance on Node 1", '1', true},
      {{"1", "p"}, "Performing Maintenance on Node 1 with Message Packing.", '1', true},
      {{"1", "P"}, "Performing Maintenance on Node 1 with Message Packing.", '1', true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.performing + (row.args.size() > 1 ? " args " + row.args[1] : ""));
    qt::Board board;
    MakeBoard(board);
    const std::string status_before = board.ReadFile(kStatus);
    const std::string history_before = board.ReadFile(kHistory);
    const qt::RunResult run = Duskwork(board, row.args);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\n" + row.performing + "\nReading STATUS.DAT\nUpdating sysop logs\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(board.Exists(std::string(kTrap) + "s" + row.node + "op1.log"));
    const std::string note = row.args.size() > 1 && row.args[1] != "x" ? "Message bases packed via DUSKWORK.EXE\r\n" : "";
    EXPECT_EQ(board.ReadFile(std::string(kTrap) + "s" + row.node + "op.log"), Heading(std::string(1, row.node)) + note);
    EXPECT_EQ(board.ReadFile(kStatus) != status_before, row.full);
    EXPECT_EQ(board.ReadFile(kHistory).size(), history_before.size() + (row.full ? 45 : 0));
    EXPECT_EQ(run.out.find("Giving users time") != std::string::npos, row.full);
  }
}

TEST(DuskworkRun, FullRunScreenAndFiles) {
  qt::Board board;
  MakeBoard(board);
  const qt::RunResult run = Duskwork(board, {"1"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, Lines(BannerAnd({"", "Performing Maintenance on Node 1", "Reading STATUS.DAT",
                                      "Updating sysop logs", "Giving users time", "Updating ZLOG.DAT",
                                      "Updating user log"})));
  EXPECT_EQ(board.ReadFile("BBS/GFILES/USER.LOG"), std::string("\r\nCallers log for ") + kToday + ":\r\n\r\n");

  const auto status = RecordAt<qs::StatusRecord>(board.ReadFile(kStatus), 0);
  EXPECT_EQ(status.LastRunDate.str(), kToday);
  qs::DayStatsRecord cleared = qc::ZeroRecord<qs::DayStatsRecord>();
  cleared.StatsDate = kToday;
  EXPECT_EQ(BytesOf(status.TodayStats), BytesOf(cleared));

  const std::string users = board.ReadFile(kUsers);
  const auto sysop = RecordAt<qs::UserRecord>(users, 1);
  EXPECT_EQ(sysop.TimeToday.get(), 6000);  // DailyMinutesByLevel[255], not the installer's 600
  EXPECT_EQ(RecordAt<qs::UserRecord>(users, 0).TimeToday.get(), 600);  // record 0 is no user
  EXPECT_FALSE(board.Exists("BBS/STATUS.$$$"));
}

TEST(DuskworkRun, ReportAndHeadingByteForByte) {
  qt::Board board;
  qs::StatusRecord status = DefaultStatus();
  qs::DayStatsRecord& day = status.TodayStats;
  day.ActiveMinutes.set(-18);
  day.Calls.set(-1);
  day.NewUsers.set(3);
  day.PublicMessages.set(-32768);
  day.PrivateMessages.set(32767);
  day.FeedbackMessages.set(0);
  day.CriticalErrors.set(-2);
  day.FilesUploaded.set(5);
  day.FilesDownloaded.set(-6);
  day.UploadKilobytes.set(-2147483647 - 1);
  day.DownloadKilobytes.set(123456);
  MakeBoard(board, status);
  const qt::RunResult run = Duskwork(board, {"2"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(board.ReadFile("BBS/TRAP/S2OP1.LOG"),
            "node 2 day\r\n"
            "\r\n"
            "Total Time Active.......: -18\r\n"
            "Activity Percentage.....: -1.3% (-1 calls)\r\n"
            "New Users...............: 3\r\n"
            "Public Messages Posted..: -32768\r\n"
            "Private Messages Sent...: 32767\r\n"
            "Feedback Messages Sent..: 0\r\n"
            "Critical Errors Today...: -2\r\n"
            "Files Downloaded Today..: -6-123456k\r\n"
            "Files Uploaded Today....: 5--2147483648k\r\n");
  EXPECT_EQ(board.ReadFile("BBS/TRAP/s2op.log"), Heading("2"));
}

TEST(DuskworkRun, RotationKeepsGapsAndDropsTheOldest) {
  qt::Board board;
  MakeBoard(board);
  board.WriteFile("BBS/TRAP/S2OP1.LOG", "one");
  board.WriteFile("BBS/TRAP/S2OP3.LOG", "three");
  board.WriteFile("BBS/TRAP/S2OP7.LOG", "seven");
  ASSERT_EQ(Duskwork(board, {"2"}).exit_code, 0);
  EXPECT_EQ(board.ReadFile("BBS/TRAP/S2OP2.LOG"), "one");
  EXPECT_EQ(board.ReadFile("BBS/TRAP/S2OP4.LOG"), "three");
  EXPECT_FALSE(board.Exists("BBS/TRAP/S2OP3.LOG"));
  EXPECT_FALSE(board.Exists("BBS/TRAP/S2OP7.LOG"));
  EXPECT_EQ(board.ReadFile("BBS/TRAP/S2OP1.LOG").rfind("node 2 day\r\n\r\nTotal Time Active.......: 18\r\n", 0), 0u);
  EXPECT_NE(board.ReadFile("BBS/TRAP/S2OP1.LOG").find("Activity Percentage.....: 1.3% (4 calls)\r\n"),
            std::string::npos);
  EXPECT_EQ(board.ReadFile("BBS/TRAP/S1OP.LOG"), "node 1 day\r\n");  // another node's log
}

TEST(DuskworkRun, LogCountsZeroAndOneKeepOneClosedLog) {
  for (int count : {0, 1}) {
    SCOPED_TRACE(count);
    qt::Board board;
    qs::StatusRecord status = DefaultStatus();
    status.SysopLogCount = static_cast<uint8_t>(count);
    MakeBoard(board, status);
    ASSERT_EQ(Duskwork(board, {"2"}).exit_code, 0);
    const qt::RunResult second = Duskwork(board, {"2"});
    ASSERT_EQ(second.exit_code, 0) << second.out;
    EXPECT_EQ(board.ReadFile("BBS/TRAP/S2OP1.LOG").rfind(Heading("2") + "\r\nTotal Time Active", 0), 0u);
    EXPECT_FALSE(board.Exists("BBS/TRAP/s2op2.log"));
  }
}

TEST(DuskworkRun, MissingCurrentLogIsStartedEmpty) {
  qt::Board board;
  MakeBoard(board);
  const qt::RunResult run = Duskwork(board, {"3"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(board.ReadFile("BBS/TRAP/s3op1.log").rfind("\r\nTotal Time Active.......: 18\r\n", 0), 0u);
  EXPECT_EQ(board.ReadFile("BBS/TRAP/s3op.log"), Heading("3"));
}

TEST(DuskworkRun, SecondFullRunOnTheSameDateDoesNoRollover) {
  qt::Board board;
  MakeBoard(board);
  ASSERT_EQ(Duskwork(board, {"1"}).exit_code, 0);
  // The board counts on during the day.
  auto status = RecordAt<qs::StatusRecord>(board.ReadFile(kStatus), 0);
  status.TodayStats.Calls.set(9);
  board.WriteFile(kStatus, BytesOf(status));
  const std::vector<std::string> shared = {kStatus, kUsers, kHistory, "BBS/GFILES/USER.LOG"};
  std::vector<std::string> before;
  for (const auto& file : shared) before.push_back(board.ReadFile(file));

  const qt::RunResult run = Duskwork(board, {"1"}, "2024-03-05 23:59:00");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.find("Giving users time"), std::string::npos);
  for (size_t i = 0; i < shared.size(); ++i) EXPECT_EQ(board.ReadFile(shared[i]), before[i]) << shared[i];
}

TEST(DuskworkRun, LastRunDateLaterThanTodayStillRollsOver) {
  qt::Board board;
  qs::StatusRecord status = DefaultStatus();
  status.LastRunDate = "12/31/99";
  MakeBoard(board, status);
  ASSERT_EQ(Duskwork(board, {"1"}).exit_code, 0);
  const std::string history = board.ReadFile(kHistory);
  EXPECT_EQ(history.size(), 3u * 45);
  EXPECT_EQ(RecordAt<qs::DayStatsRecord>(history, 0).StatsDate.str(), "12/31/99");
  EXPECT_EQ(RecordAt<qs::StatusRecord>(board.ReadFile(kStatus), 0).LastRunDate.str(), kToday);
}

TEST(DuskworkRun, DayHistoryPush) {
  const qs::StatusRecord status = DefaultStatus();
  qs::DayStatsRecord closed = status.TodayStats;
  closed.StatsDate = kYesterday;
  const std::string fresh = BytesOf(qs::BuildDefaultDayHistory());
  qs::DayStatsRecord counted_less = closed;
  counted_less.Calls.set(1);
  qs::DayStatsRecord day_before = closed;
  day_before.StatsDate = "03/03/24";
  struct Row {
    const char* name;
    bool present;
    std::string before;
    std::string after;
  };
  const Row rows[] = {
      {"two records", true, fresh, BytesOf(closed) + fresh},
      // A run that died after the push and before STATUS.DAT: the day is
      // not pushed twice, and counts the board added meanwhile are kept.
      {"the closed day already at the head", true, BytesOf(closed) + fresh, BytesOf(closed) + fresh},
      {"the closed day at the head, counted less", true, BytesOf(counted_less) + fresh, BytesOf(closed) + fresh},
      {"another day with the same counts", true, BytesOf(day_before) + fresh,
       BytesOf(closed) + BytesOf(day_before) + fresh},
      // A missing history starts as a fresh installation's, under the closed day.
      {"missing", false, "", BytesOf(closed) + fresh},
      {"empty", true, "", BytesOf(closed)},
      {"partial record", true, fresh + "xyz", BytesOf(closed) + fresh},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qt::Board board;
    MakeBoard(board, status);
    if (row.present) {
      board.WriteFile(kHistory, row.before);
    } else {
      fs::remove(board.Find(kHistory));
    }
    ASSERT_EQ(Duskwork(board, {"1"}).exit_code, 0);
    EXPECT_EQ(board.ReadFile(kHistory), row.after);
    EXPECT_FALSE(board.Exists("BBS/GFILES/ZLOG.$$$"));
  }
}

TEST(DuskworkRun, UserFileWithOnlyRecordZeroIsLeftAlone) {
  qt::Board board;
  MakeBoard(board);
  const std::string one = RandomBytes(sizeof(qs::UserRecord), 7);
  board.WriteFile(kUsers, one);
  const qt::RunResult run = Duskwork(board, {"1"});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("\nGiving users time\n"), std::string::npos);
  EXPECT_EQ(board.ReadFile(kUsers), one);
}

// Records full of random bytes: the run may change only what it owns.
TEST(DuskworkRun, OnlyOwnedBytesChange) {
  qt::Board board;
  MakeBoard(board);
  auto status = RecordAt<qs::StatusRecord>(RandomBytes(sizeof(qs::StatusRecord), 1), 0);
  status.GfilesPath = "C:\\BBS\\GFILES\\";
  status.TrapPath = "C:\\BBS\\TRAP\\";
  status.MsgsPath = "C:\\BBS\\MSGS\\";
  status.SysopLogCount = 3;
  board.WriteFile(kStatus, BytesOf(status));
  const std::string users = RandomBytes(5 * sizeof(qs::UserRecord) + 100, 2);
  board.WriteFile(kUsers, users);

  const qt::RunResult run = Duskwork(board, {"1"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  const std::string status_after = board.ReadFile(kStatus);
  ASSERT_EQ(status_after.size(), sizeof(qs::StatusRecord));
  const std::string status_before = BytesOf(status);
  for (size_t i = 0; i < status_after.size(); ++i) {
    const bool owned = (i >= 5480 && i < 5489) || (i >= 5497 && i < 5542);
    if (!owned) {
      ASSERT_EQ(status_after[i], status_before[i]) << "STATUS.DAT byte " << i;
    }
  }
  const auto written = RecordAt<qs::StatusRecord>(status_after, 0);
  EXPECT_EQ(written.LastRunDate.str(), kToday);
  EXPECT_EQ(written.TodayStats.StatsDate.str(), kToday);
  EXPECT_EQ(status_after.substr(5497 + 9, 36), std::string(36, '\0'));

  const std::string users_after = board.ReadFile(kUsers);
  ASSERT_EQ(users_after.size(), users.size());
  for (size_t i = 0; i < users.size(); ++i) {
    const size_t k = i / sizeof(qs::UserRecord), offset = i % sizeof(qs::UserRecord);
    const bool owned = k >= 1 && k < 5 && (offset == 761 || offset == 762 || offset == 776 || offset == 817 || offset == 818);
    if (!owned) {
      ASSERT_EQ(users_after[i], users[i]) << "USER.LST byte " << i;
    }
  }
  for (size_t k = 1; k < 5; ++k) {
    const auto before = RecordAt<qs::UserRecord>(users, k);
    const auto after = RecordAt<qs::UserRecord>(users_after, k);
    EXPECT_EQ(static_cast<uint16_t>(after.TimeToday.get()), status.DailyMinutesByLevel[before.SecurityLevel].get());
    EXPECT_EQ(after.DayCounterA, 0);
    EXPECT_EQ(after.DayCounterB.get(), 0);
  }
}

// Record numbers are 32-bit: nothing wraps after record 32767.
TEST(DuskworkRun, LargeUserFileAndHistoryAreProcessedWhole) {
  qt::Board board;
  MakeBoard(board);
  qs::UserRecord user = qt::InstalledSysop();
  user.SecurityLevel = 10;
  const std::string one = BytesOf(user);
  const size_t users = 32770;
  std::string all;
  all.reserve(users * one.size());
  for (size_t k = 0; k < users; ++k) all += one;
  board.WriteFile(kUsers, all);
  const std::string history = RandomBytes(45 * 33000, 3);
  board.WriteFile(kHistory, history);

  ASSERT_EQ(Duskwork(board, {"1"}).exit_code, 0);
  const std::string after = board.ReadFile(kUsers);
  ASSERT_EQ(after.size(), all.size());
  EXPECT_EQ(RecordAt<qs::UserRecord>(after, 0).TimeToday.get(), 600);
  for (size_t k : {size_t{1}, size_t{32767}, size_t{32768}, users - 1}) {
    EXPECT_EQ(RecordAt<qs::UserRecord>(after, k).TimeToday.get(), 10) << k;
  }
  const std::string pushed = board.ReadFile(kHistory);
  ASSERT_EQ(pushed.size(), history.size() + 45);
  EXPECT_EQ(pushed.substr(45), history);
}

TEST(DuskworkRun, LogOnlyRunLeavesSharedFilesAlone) {
  qt::Board board;
  MakeBoard(board);
  const auto before = Snapshot(board);
  ASSERT_EQ(Duskwork(board, {"2"}).exit_code, 0);
  const auto after = Snapshot(board);
  for (const auto& [name, bytes] : before) {
    if (name.find("TRAP") == std::string::npos) {
      EXPECT_EQ(after.at(name), bytes) << name;
    }
  }
}

TEST(DuskworkRun, StatusKeepsItsMode) {
  qt::Board board;
  MakeBoard(board);
  fs::permissions(board.Path(kStatus), fs::perms(0640));
  ASSERT_EQ(Duskwork(board, {"1"}).exit_code, 0);
  EXPECT_EQ(fs::status(board.Path(kStatus)).permissions() & fs::perms::all, fs::perms(0640));
}

// The fresh sysop log stands in for the one rotated away: the board's user
// must still be able to append to it after a run as root.
TEST(DuskworkRun, NewSysopLogKeepsTheModeAndOwnerOfTheOldOne) {
  qt::Board board;
  MakeBoard(board);
  const std::string old_log = std::string(kTrap) + "S1OP.LOG";
  fs::permissions(board.Path(old_log), fs::perms(0640));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(board.Path(old_log).c_str(), 1234, 2345), 0);
  }
  ASSERT_EQ(Duskwork(board, {"1"}).exit_code, 0);
  const std::string new_log = board.Path(std::string(kTrap) + "s1op.log");
  EXPECT_EQ(fs::status(new_log).permissions() & fs::perms::all, fs::perms(0640));
  if (root) {
    struct stat status {};
    ASSERT_EQ(::stat(new_log.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 2345u);
  }
}

TEST(DuskworkRun, BadInput) {
  struct Row {
    const char* name;
    void (*spoil)(const qt::Board&);
    int exit_code;
    const char* last_line;
  };
  const Row rows[] = {
      {"status missing", [](const qt::Board& b) { fs::remove(b.Path(kStatus)); }, 254,
       "Unable to find STATUS.DAT.  Re-create using INIT.EXE !"},
      {"status short", [](const qt::Board& b) { b.WriteFile(kStatus, b.ReadFile(kStatus).substr(0, 5745)); }, 100,
       nullptr},
      {"trap path missing", [](const qt::Board& b) { fs::rename(b.Path("BBS/TRAP"), b.Path("BBS/OLDTRAP")); }, 3,
       nullptr},
      {"history read-only", [](const qt::Board& b) { fs::permissions(b.Path(kHistory), fs::perms(0444)); }, 5,
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qt::Board board;
    MakeBoard(board);
    row.spoil(board);
    const auto before = Snapshot(board);
    const qt::RunResult run = Duskwork(board, {"1"});
    EXPECT_EQ(run.exit_code, row.exit_code) << run.out << run.err;
    if (row.last_line) {
      EXPECT_EQ(run.out, Lines(BannerAnd({"", "Performing Maintenance on Node 1", "", row.last_line})));
    } else {
      EXPECT_NE(run.out.find("Runtime error " + std::to_string(row.exit_code) + " at "), std::string::npos)
          << run.out;
      EXPECT_EQ(run.out.find("Reading STATUS.DAT") == std::string::npos, row.exit_code == 100);
    }
    // Every failure is found before anything changes.
    EXPECT_EQ(Snapshot(board), before);
  }
}

// One run at a time: while another run holds the lock, a run stops at once
// and changes nothing; a lock file that a killed run left behind, or a link
// planted under its name, does not stop the next run.
TEST(DuskworkRun, RunLock) {
  const std::string lock_name = "BBS/DUSKWORK.LCK";
  {
    qt::Board board;
    MakeBoard(board);
    board.WriteFile(lock_name, "");
    const int fd = ::open(board.Path(lock_name).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto before = Snapshot(board);
    for (const char* node : {"1", "2"}) {
      const qt::RunResult run = Duskwork(board, {node});
      EXPECT_EQ(run.exit_code, 253) << run.out;
      EXPECT_NE(run.out.find("Another DUSKWORK run holds this board (C:\\BBS\\DUSKWORK.LCK); this run changed nothing."),
                std::string::npos)
          << run.out;
      EXPECT_EQ(run.out.find("Reading STATUS.DAT"), std::string::npos);
      EXPECT_EQ(Snapshot(board), before);
    }
    ::close(fd);
  }
  {
    qt::Board board;
    MakeBoard(board);
    board.WriteFile(lock_name, "");
    ASSERT_EQ(Duskwork(board, {"1"}).exit_code, 0);
    EXPECT_FALSE(board.Exists(lock_name));
  }
  {
    qt::Board board;
    MakeBoard(board);
    board.WriteFile("OUTSIDE", "not the board's");
    fs::create_symlink(board.Path("OUTSIDE"), board.Path(lock_name));
    ASSERT_EQ(Duskwork(board, {"1"}).exit_code, 0);
    EXPECT_FALSE(board.Exists(lock_name));
    EXPECT_EQ(board.ReadFile("OUTSIDE"), "not the board's");
  }
}

// A lock name that cannot serve as the run's lock file stops the night
// before it reads STATUS.DAT, with a line that says what stands there, and
// leaves no file of its own behind; before, a pipe kept every night waiting
// for ever and an immutable file failed every night at its very end.
TEST(DuskworkRun, ALockNameThatCannotServeStopsTheRunHavingChangedNothing) {
  const std::string lock_name = "BBS/DUSKWORK.LCK";
  struct Row {
    const char* what;
    std::function<bool(const qt::Board&)> plant;  // false: cannot be made here (not root)
    const char* chattr;                           // an attribute to clear afterwards, on `undo`
    const char* undo;
    const char* line;
  } rows[] = {
      {"a named pipe", [&](const qt::Board& b) { return ::mkfifo(b.Path(lock_name).c_str(), 0666) == 0; }, nullptr,
       nullptr, "C:\\BBS\\DUSKWORK.LCK is a named pipe, not a lock file: remove it; this run changed nothing."},
      {"a directory", [&](const qt::Board& b) { return fs::create_directory(b.Path(lock_name)); }, nullptr, nullptr,
       "C:\\BBS\\DUSKWORK.LCK is a directory, not a lock file: remove it; this run changed nothing."},
      {"a device",
       [&](const qt::Board& b) {
         return ::mknod(b.Path(lock_name).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       nullptr, nullptr, "C:\\BBS\\DUSKWORK.LCK is a device, not a lock file: remove it; this run changed nothing."},
      {"an immutable file",
       [&](const qt::Board& b) {
         b.WriteFile(lock_name, "");
         return ::geteuid() == 0 && std::system(("chattr +i '" + b.Path(lock_name) + "'").c_str()) == 0;
       },
       "-i", "BBS/DUSKWORK.LCK",
       "C:\\BBS\\DUSKWORK.LCK cannot be removed after the run (it or the home directory is immutable or "
       "append-only); this run changed nothing."},
      {"an append-only home directory",
       [&](const qt::Board& b) {
         return ::geteuid() == 0 && std::system(("chattr +a '" + b.Path("BBS") + "'").c_str()) == 0;
       },
       "-a", "BBS",
       "C:\\BBS\\DUSKWORK.LCK could not be removed after the run: the home directory is append-only or "
       "immutable; this run changed nothing."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qt::Board board;
    MakeBoard(board);
    if (!row.plant(board)) {
      EXPECT_NE(::geteuid(), 0u) << "root plants " << row.what;
      continue;
    }
    const auto before = Snapshot(board);
    qt::RunOptions options;
    options.args = {"1", "p"};
    options.cwd = "BBS";
    options.fake_time = kNow;
    options.timeout_seconds = 30;
    const qt::RunResult run = board.Run("duskwork", options);
    if (row.chattr != nullptr) {
      ASSERT_EQ(std::system(("chattr " + std::string(row.chattr) + " '" + board.Path(row.undo) + "'").c_str()), 0);
    }
    EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
    EXPECT_NE(run.out.find(row.line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Runtime error 5 at lock C:\\BBS\\DUSKWORK.LCK"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Reading STATUS.DAT"), std::string::npos);
    EXPECT_EQ(Snapshot(board), before);
  }
}

// Standard output that cannot be written (a full disk under a redirection):
// the run stops, and its Runtime error line still reaches a person.
TEST(DuskworkRun, RuntimeErrorReachesStandardErrorWhenStandardOutputFails) {
  qt::Board board;
  MakeBoard(board);
  const auto before = Snapshot(board);
  qt::RunOptions options;
  options.args = {"-c", "exec \"$0\" 1 >/dev/full", qt::ProgramPath("duskwork")};
  options.cwd = board.Path("BBS");
  options.env = {{"QUARNELL_DRIVES", board.drives()}};
  options.fake_time = kNow;
  const qt::RunResult run = qt::RunProgram("/bin/sh", options);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "Runtime error 101 at write CON\n");
  EXPECT_EQ(Snapshot(board), before);
}

TEST(DuskworkRun, MissingGfilesDirectoryStopsBeforeTheStatusIsWritten) {
  qt::Board board;
  MakeBoard(board);
  fs::rename(board.Path("BBS/GFILES"), board.Path("BBS/OLDFILES"));
  const std::string status = board.ReadFile(kStatus);
  const qt::RunResult run = Duskwork(board, {"1"});
  EXPECT_EQ(run.exit_code, 3) << run.out;
  EXPECT_EQ(board.ReadFile(kStatus), status);
  EXPECT_FALSE(board.Exists("BBS/GFILES"));
}

}  // namespace
