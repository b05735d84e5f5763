/*
 * Checks leases against the real kernel and against planned failures. Competing opens come from a
 * helper process or from a second thread, since a fresh open conflicts with the lease even within
 * one process. Host refusals are made by failing the setlease call at its number in the seam's
 * count, which relies on Take making the same calls each time.
 */
#include "platform/lease.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/seam.h"
#include "tests/support/heldopen.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

using Clock = std::chrono::steady_clock;


TEST(FileLease, HeldOnAFileNoOneElseHasOpenAndRefusedWhileAnotherProcessHasIt) {
  qt::ScratchTree tree;
  tree.Enter("");
  tree.WriteFile("GENERAL.BRD", "text");
  {
    // This block ends the lease before the helper opens the file; otherwise that open would break
    // it and wait.
    DosFile file = DosFile::Open("GENERAL.BRD", OpenMode::kReadWrite);
    FileLease lease = FileLease::Take(file);
    EXPECT_TRUE(lease.held());
    EXPECT_FALSE(lease.Broken());
    // The lease stays on the open file when the DosFile lets go of it.
    file.Close();
    EXPECT_TRUE(lease.held());
  }
  qt::HeldOpen node(tree.Host("GENERAL.BRD"));
  DosFile file = DosFile::Open("GENERAL.BRD", OpenMode::kReadWrite);
  EXPECT_EQ(FileLease::Take(file).outcome(), FileLease::Outcome::kRefused);
  // The missing path must add no holder and must not disturb the other answer.
  const std::vector<FileHolder> holders = HoldersOf({tree.Host("GENERAL.BRD"), tree.Host("MISSING.BRD")});
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, node.pid());
  EXPECT_EQ(holders[0].host_path, tree.Host("GENERAL.BRD"));
  EXPECT_FALSE(holders[0].command.empty());
}

// An open by anyone else breaks the lease; the opener waits until the
// lease is given up, and no longer.
TEST(FileLease, AnOpenBreaksItAndWaitsOnlyUntilItIsGivenUp) {
  qt::ScratchTree tree;
  tree.Enter("");
  tree.WriteFile("STATUS.DAT", "record");
  DosFile file = DosFile::Open("STATUS.DAT", OpenMode::kReadWrite);
  FileLease lease = FileLease::Take(file);
  ASSERT_TRUE(lease.held());
  Clock::time_point opened_at{};
  std::thread node([&] {
    const int fd = ::open(tree.Host("STATUS.DAT").c_str(), O_RDWR);
    opened_at = Clock::now();
    if (fd >= 0) ::close(fd);
  });
  const Clock::time_point start = Clock::now();
  // The ten seconds only bound a failing run; normally the signal ends the loop within a few
  // polls.
  while (!lease.Broken() && Clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(lease.Broken());
  // Gives an open that wrongly did not wait the time to finish, so that opened_at would fall
  // before released_at.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Clock::time_point released_at = Clock::now();
  // The DosFile is still open here, so closing the lease's own descriptor would not be enough: the
  // waiting open goes on because of F_UNLCK.
  lease.Release();
  // The join also makes opened_at, written by the other thread, readable here.
  node.join();
  EXPECT_GE(opened_at, released_at);
  EXPECT_LT(opened_at - released_at, std::chrono::seconds(2));
}

TEST(FileLease, WhatTheHostRefusesIsNamedAndAPlannedBreakIsSeen) {
  qt::ScratchTree tree;
  tree.Enter("");
  tree.WriteFile("USER.LST", "users");
  DosFile file = DosFile::Open("USER.LST", OpenMode::kReadWrite);
  struct Case {
    int error_number;
    FileLease::Outcome outcome;
    const char* why;
  };
  for (const Case& c : {Case{EAGAIN, FileLease::Outcome::kRefused, ""},
                        Case{EACCES, FileLease::Outcome::kUnavailable, "lacks CAP_LEASE"},
                        Case{EPERM, FileLease::Outcome::kUnavailable, "lacks CAP_LEASE"},
                        Case{EINVAL, FileLease::Outcome::kUnavailable, "gives no leases"}}) {
    seam::SetPlan({});
    seam::detail::RecordCallNames();
    // A trial run that finds the number of the setlease call. The returned lease is a temporary
    // and is gone before the next Take.
    FileLease::Take(file);
    const long set = seam::detail::CallsNamed("setlease").at(0);
    seam::SetPlan({.fail_at = set, .error_number = c.error_number});
    FileLease lease = FileLease::Take(file);
    EXPECT_EQ(lease.outcome(), c.outcome) << c.error_number;
    if (c.outcome == FileLease::Outcome::kUnavailable) {
      EXPECT_NE(WhyNoLease(lease.error_number()).find(c.why), std::string::npos);
    }
  }
  seam::Reset();
  FileLease lease = FileLease::Take(file);
  ASSERT_TRUE(lease.held());
  // If the count is 7, the break is due from call 8. The first Broken() makes no host call and
  // leaves the count at 7; Size() then moves it on.
  lease::detail::BreakFromCall(seam::CallCount() + 1);
  EXPECT_FALSE(lease.Broken());
  file.Size();
  EXPECT_TRUE(lease.Broken());
  // The setting is global to the process and would make leases of later tests read as broken.
  lease::detail::BreakFromCall(0);
}

}  // namespace
}  // namespace qp
