#include "platform/boardlock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/doserror.h"
#include "tests/support/scratchdrive.h"

namespace qp {
namespace {

class BoardLockTest : public qt::ScratchDrive {};

// Each open of the lock is a holder of its own, as two programs are: while
// one holds the board the next is turned away, also once the lock file was
// deleted or replaced under the first; the holder removes only its own file.
TEST_F(BoardLockTest, OneHolderAtATimeWhateverHappensToTheFile) {
  BoardLock first;
  ASSERT_EQ(first.Acquire(), BoardLock::Outcome::kHeld);
  EXPECT_EQ(first.dos_name(), "C:\\BBS\\DUSKWORK.LCK");
  EXPECT_TRUE(Exists("BBS/DUSKWORK.LCK"));
  {
    BoardLock second;
    EXPECT_EQ(second.Acquire(), BoardLock::Outcome::kBusy);
  }
  EXPECT_TRUE(Exists("BBS/DUSKWORK.LCK")) << "the one turned away removed the holder's file";

  std::filesystem::remove(Host("BBS/DUSKWORK.LCK"));
  {
    BoardLock second;
    EXPECT_EQ(second.Acquire(), BoardLock::Outcome::kBusy) << "the directory's lock holds";
  }
  Put("BBS/DUSKWORK.LCK", "");  // someone else's file now
  first.Release();
  EXPECT_TRUE(Exists("BBS/DUSKWORK.LCK"));

  BoardLock next;
  EXPECT_EQ(next.Acquire(), BoardLock::Outcome::kHeld);
  next.Release();
  EXPECT_FALSE(Exists("BBS/DUSKWORK.LCK"));
}

// Whoever holds DUSKWORK.LCK alone (a backup under flock(1)) keeps every
// program away; a pipe under the name is refused without waiting on it.
TEST_F(BoardLockTest, AHeldFileKeepsAwayAndAPipeCannotServe) {
  Put("BBS/DUSKWORK.LCK", "");
  const int fd = ::open(Host("BBS/DUSKWORK.LCK").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  {
    BoardLock lock;
    EXPECT_EQ(lock.Acquire(), BoardLock::Outcome::kBusy);
  }
  EXPECT_TRUE(Exists("BBS/DUSKWORK.LCK"));
  ::close(fd);

  std::filesystem::remove(Host("BBS/DUSKWORK.LCK"));
  ASSERT_EQ(::mkfifo(Host("BBS/DUSKWORK.LCK").c_str(), 0666), 0);
  BoardLock lock;
  ASSERT_EQ(lock.Acquire(), BoardLock::Outcome::kCannotServe);
  EXPECT_EQ(lock.cannot_serve(), "is a named pipe, not a lock file: remove it");
  try {
    lock.RefuseUnusable();
    ADD_FAILURE() << "no error";
  } catch (const DosError& error) {
    EXPECT_EQ(error.code(), kAccessDenied);
    EXPECT_EQ(error.place(), "lock C:\\BBS\\DUSKWORK.LCK");
  }
}

}  // namespace
}  // namespace qp
