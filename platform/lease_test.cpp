#include "platform/lease.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

using Clock = std::chrono::steady_clock;

// A second process that holds the file open until it is told to go.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& host_path) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go[1]);
      ::close(ready[0]);
      const int fd = ::open(host_path.c_str(), O_RDONLY);
      char byte = fd >= 0 ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      if (::read(go[0], &byte, 1) < 0) ::_exit(2);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1 || byte != 'y') std::abort();
    ::close(ready[0]);
  }
  ~OtherHolder() {
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

TEST(FileLease, HeldOnAFileNoOneElseHasOpenAndRefusedWhileAnotherProcessHasIt) {
  qt::ScratchTree tree;
  tree.Enter("");
  tree.WriteFile("GENERAL.BRD", "text");
  {
    DosFile file = DosFile::Open("GENERAL.BRD", OpenMode::kReadWrite);
    FileLease lease = FileLease::Take(file);
    EXPECT_TRUE(lease.held());
    EXPECT_FALSE(lease.Broken());
    // The lease stays on the open file when the DosFile lets go of it.
    file.Close();
    EXPECT_TRUE(lease.held());
  }
  OtherHolder node(tree.Host("GENERAL.BRD"));
  DosFile file = DosFile::Open("GENERAL.BRD", OpenMode::kReadWrite);
  EXPECT_EQ(FileLease::Take(file).outcome(), FileLease::Outcome::kRefused);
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
  while (!lease.Broken() && Clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(lease.Broken());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Clock::time_point released_at = Clock::now();
  lease.Release();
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
  lease::detail::BreakFromCall(seam::CallCount() + 1);
  EXPECT_FALSE(lease.Broken());
  file.Size();
  EXPECT_TRUE(lease.Broken());
  lease::detail::BreakFromCall(0);
}

}  // namespace
}  // namespace qp
