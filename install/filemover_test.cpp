#include "install/filemover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/doserror.h"
#include "platform/seam.h"
#include "tests/support/scratchdrive.h"

namespace qi {
namespace {

namespace fs = std::filesystem;

class FileMover : public qt::ScratchDrive {
 protected:
  void SetUp() override {
    ScratchDrive::SetUp();
    fs::create_directory(Host("BBS/GFILES"));
  }
  void PlanFreeBytes(int64_t bytes) {
    qp::seam::Plan plan;
    plan.free_bytes = bytes;
    qp::seam::SetPlan(plan);
  }
};

TEST_F(FileMover, MovesOnlyWhenMoreKilobytesAreFreeThanNeeded) {
  struct Case {
    size_t size;
    int64_t free_bytes;
    bool moves;
  } cases[] = {
      {10240, 11 * 1024, false},                 // needs 11, exactly 11 free
      {10240, 12 * 1024 - 1, false},             // 11 KB and a bit: still 11 whole
      {10240, 12 * 1024, true},
      {0, 1024, false},                          // an empty file needs 1
      {0, 2 * 1024, true},
      {5000, int64_t{3} << 40, true},            // 3 TB: saturates, never wraps
      {5000, (int64_t{1} << 41) + 1024, true},   // just beyond 2 TB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.free_bytes) + " free");
    const std::string bytes(c.size, 'q');
    Put("BBS/DATA.BIN", bytes);
    PlanFreeBytes(c.free_bytes);
    const MoveOutcome outcome = CopyAndErase("DATA.BIN", "C:\\BBS\\GFILES\\DATA.BIN");
    qp::seam::Reset();
    EXPECT_EQ(outcome.ok, c.moves);
    EXPECT_EQ(outcome.no_space, !c.moves);
    EXPECT_EQ(Exists("BBS/DATA.BIN"), !c.moves);
    EXPECT_EQ(Exists("BBS/GFILES/DATA.BIN"), c.moves);
    if (c.moves) {
      EXPECT_EQ(Get("BBS/GFILES/DATA.BIN"), bytes);
    }
    fs::remove(Host("BBS/GFILES/DATA.BIN"));
  }
}

// A failure at any system call of a move refuses it, and the source is still
// there, because it is erased only after the copy is complete and flushed.
// Only a finished move has erased it, and the destination holds the whole
// copy or nothing. Only a failure after the copy is in place (the erase of
// the source) may stop the run.
TEST_F(FileMover, FailureAtEveryCallLeavesTheSource) {
  const std::string bytes(40000, 'm');
  bool finished = false;
  for (long call = 1; call < 200 && !finished; ++call) {
    SCOPED_TRACE("failing call " + std::to_string(call));
    Put("BBS/DATA.BIN", bytes);
    fs::remove(Host("BBS/GFILES/DATA.BIN"));
    qp::seam::Plan plan;
    plan.fail_at = call;
    plan.error_number = EIO;
    qp::seam::SetPlan(plan);
    bool ok = false;
    bool stopped = false;
    try {
      ok = CopyAndErase("DATA.BIN", "C:\\BBS\\GFILES\\DATA.BIN").ok;
    } catch (const qp::DosError&) {
      stopped = true;  // the run would stop here
    } catch (const qp::SetupError&) {
      // The drive map itself could not be read: not the move's failure.
    }
    finished = qp::seam::CallCount() < call;
    qp::seam::Reset();
    if (stopped) {
      EXPECT_TRUE(Exists("BBS/GFILES/DATA.BIN")) << "a failure before the copy was in place stopped the run";
    }
    if (ok) {
      EXPECT_FALSE(Exists("BBS/DATA.BIN"));
      EXPECT_EQ(Get("BBS/GFILES/DATA.BIN"), bytes);
    } else {
      EXPECT_EQ(Get("BBS/DATA.BIN"), bytes);
    }
    // Never a half copy nor a left-over temporary in the destination.
    if (Exists("BBS/GFILES/DATA.BIN")) {
      EXPECT_EQ(Get("BBS/GFILES/DATA.BIN"), bytes);
    }
    EXPECT_LE(std::distance(fs::directory_iterator(Host("BBS/GFILES")), fs::directory_iterator()), 1);
  }
  EXPECT_TRUE(finished);
}

TEST_F(FileMover, RefusalShowsTheSpaceLine) {
  Put("BBS/conf.dat", std::string(10240, 'c'));
  PlanFreeBytes(11 * 1024);
  qp::Console console;
  std::vector<UnmovedFile> unmoved;
  MoveFile(console, "conf.dat", "C:\\BBS\\GFILES\\", unmoved);
  ASSERT_EQ(unmoved.size(), 1u);
  EXPECT_EQ(unmoved[0].name, "conf.dat");
  EXPECT_EQ(unmoved[0].directory, "C:\\BBS\\GFILES\\");
  EXPECT_EQ(console.RowText(1), "\xFE conf.dat --\x10 C:\\BBS\\GFILES\\");
  EXPECT_EQ(console.RowText(2), "\xFE Move failed: Insufficient space!!");
  EXPECT_EQ(Get("BBS/conf.dat").size(), 10240u);
}

TEST_F(FileMover, CopyKeepsContentAndStampAndReplacesTheTarget) {
  for (size_t size : {size_t{16384}, size_t{16384 * 2 + 7}, size_t{1}}) {
    SCOPED_TRACE(size);
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 7 % 251);
    Put("BBS/menu.mnu", bytes);
    Put("BBS/GFILES/MENU.MNU", "an older copy");
    const auto stamp = fs::file_time_type(std::chrono::seconds(741000000));  // a day in 1993
    fs::last_write_time(Host("BBS/menu.mnu"), stamp);
    const MoveOutcome outcome = CopyAndErase("menu.mnu", "C:\\BBS\\GFILES\\MENU.MNU");
    EXPECT_TRUE(outcome.ok);
    EXPECT_FALSE(Exists("BBS/menu.mnu"));
    EXPECT_EQ(Get("BBS/GFILES/MENU.MNU"), bytes);
    EXPECT_EQ(fs::last_write_time(Host("BBS/GFILES/MENU.MNU")), stamp);
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("BBS/GFILES")), fs::directory_iterator()), 1);
  }
}

TEST_F(FileMover, FailedMovesLeaveTheSourceAndSaySo) {
  Put("BBS/locked.dat", "read-only");
  fs::permissions(Host("BBS/locked.dat"), fs::perms::owner_write, fs::perm_options::remove);
  Put("BBS/lost.dat", "its directory is missing");
  fs::create_directory(Host("BBS/SUB.DAT"));
  // Only a file that was there counts as not having reached its directory:
  // an absent one (or a directory of that name) is a package without it.
  struct Case {
    const char* name;
    const char* directory;
    bool unmoved;
  } cases[] = {
      {"missing.dat", "C:\\BBS\\GFILES\\", false},
      {"locked.dat", "C:\\BBS\\GFILES\\", true},
      {"lost.dat", "C:\\BBS\\NOWHERE\\", true},
      {"SUB.DAT", "C:\\BBS\\GFILES\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qp::Console console;
    std::vector<UnmovedFile> unmoved;
    const MoveOutcome outcome = MoveFile(console, c.name, c.directory, unmoved);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.source_absent, !c.unmoved);
    EXPECT_EQ(unmoved.size(), c.unmoved ? 1u : 0u);
    EXPECT_EQ(console.RowText(1), std::string("\xFE ") + c.name + " --\x10 " + c.directory);
    EXPECT_EQ(console.RowText(2), "\xFE Move failed!!");
  }
  EXPECT_EQ(Get("BBS/locked.dat"), "read-only");
  EXPECT_EQ(Get("BBS/lost.dat"), "its directory is missing");
  EXPECT_TRUE(fs::is_directory(Host("BBS/SUB.DAT")));
  EXPECT_TRUE(fs::is_empty(Host("BBS/GFILES")));
}

TEST_F(FileMover, WildcardOffersDirectoriesAndShowsUpperCaseNames) {
  Put("BBS/sysop.DIR", "list");
  Put("BBS/misc.dir", "list");
  fs::create_directory(Host("BBS/x.dir"));
  Put("BBS/other.txt", "not matched");
  qp::Console console;
  std::vector<UnmovedFile> unmoved;
  MoveMatching(console, "*.DIR", "C:\\BBS\\GFILES\\", unmoved);
  EXPECT_TRUE(unmoved.empty());
  EXPECT_EQ(console.RowText(1), "\xFE MISC.DIR --\x10 C:\\BBS\\GFILES\\");
  EXPECT_EQ(console.RowText(2), "\xFE SYSOP.DIR --\x10 C:\\BBS\\GFILES\\");
  EXPECT_EQ(console.RowText(3), "\xFE X.DIR --\x10 C:\\BBS\\GFILES\\");
  EXPECT_EQ(console.RowText(4), "\xFE Move failed!!");
  EXPECT_EQ(console.RowText(5), "");
  EXPECT_EQ(Get("BBS/GFILES/MISC.DIR"), "list");
  EXPECT_EQ(Get("BBS/GFILES/SYSOP.DIR"), "list");
  EXPECT_TRUE(Exists("BBS/other.txt"));

  qp::Console quiet;
  MoveMatching(quiet, "*.ANS", "C:\\BBS\\GFILES\\", unmoved);
  EXPECT_EQ(quiet.RowText(1), "");
}

TEST_F(FileMover, AnUnmappedDriveHasNoRoom) {
  EXPECT_EQ(DiskFreeKB(4), 0);
}

TEST_F(FileMover, DestinationFreeSpaceIsItsDirectorysOrItsDrivesWhenMissing) {
  PlanFreeBytes(9 * 1024);
  EXPECT_EQ(DestinationFreeKB("C:\\BBS\\GFILES\\USER.LST"), 9);
  EXPECT_EQ(DestinationFreeKB("C:\\BBS\\NOWHERE\\USER.LST"), 9);  // the drive's
  EXPECT_EQ(DestinationFreeKB("d:\\GFILES\\USER.LST"), 0);          // not mapped
  qp::seam::Reset();
  EXPECT_GT(DestinationFreeKB("C:\\BBS\\GFILES\\USER.LST"), 0);
}

}  // namespace
}  // namespace qi
