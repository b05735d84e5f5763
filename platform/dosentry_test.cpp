#include "platform/dosentry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/ownfiles.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

class DosEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("BBS/SUB");
    tree_.WriteFile("BBS/FILE.DAT", "bytes");
    tree_.WriteFile("BBS/SUB/IN.DAT", "inside");
    ASSERT_EQ(::symlink("nowhere", tree_.Host("BBS/LINK.DAT").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree_.Host("BBS/PIPE").c_str(), 0644), 0);
    ForgetHostNames();
    tree_.Enter("BBS");
    ActiveDrives();
  }
  // The last call of that name that `operation` makes fails with `error_number`.
  template <typename Operation>
  void FailLast(const char* call, int error_number, Operation operation) {
    ForgetHostNames();
    seam::Reset();
    seam::detail::RecordCallNames();
    try {
      operation();
    } catch (const DosError&) {
    }
    const std::vector<long> calls = seam::detail::CallsNamed(call);
    ASSERT_FALSE(calls.empty()) << call;
    ForgetHostNames();
    seam::SetPlan({.fail_at = calls.back(), .error_number = error_number});
  }
  qt::ScratchTree tree_;
};

// One meaning of "not there": a missing name and a missing directory on the
// way alike; a link is seen as a link, never followed.
TEST_F(DosEntryTest, WhatStandsUnderAName) {
  struct Case {
    const char* dos_path;
    EntryKind kind;
  } cases[] = {
      {"FILE.DAT", EntryKind::kFile},       {"SUB", EntryKind::kDirectory},
      {"LINK.DAT", EntryKind::kLink},       {"PIPE", EntryKind::kOther},
      {"NONE.DAT", EntryKind::kNothing},    {"NODIR\\X.DAT", EntryKind::kNothing},
      {"FILE.DAT\\X.DAT", EntryKind::kNothing}, {"C:\\BBS\\SUB\\IN.DAT", EntryKind::kFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LookAtEntry(c.dos_path, "open").kind, c.kind) << c.dos_path;
    // The presence of an own name says the same.
    EXPECT_EQ(EntryPresent(c.dos_path), c.kind != EntryKind::kNothing) << c.dos_path;
  }
  EXPECT_EQ(LookAtHostEntry(tree_.Host("BBS/FILE.DAT/X"), "open", "X").kind, EntryKind::kNothing);
  EXPECT_EQ(LookThroughHostPath(tree_.Host("BBS/LINK.DAT"), "open", "LINK.DAT").kind, EntryKind::kNothing);
}

// Any other failure of the look is an error with its place, not an absence.
TEST_F(DosEntryTest, ALookThatFailsIsAnError) {
  for (int error_number : {EACCES, EIO}) {
    FailLast("lstat", error_number, [] { LookAtEntry("FILE.DAT", "open"); });
    try {
      LookAtEntry("FILE.DAT", "open");
      ADD_FAILURE() << error_number;
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), DosCodeFromErrno(error_number));
      EXPECT_EQ(error.place(), "open C:\\BBS\\FILE.DAT");
    }
    seam::Reset();
  }
}

// A file system that gives no second name makes the caller copy; any other
// failure of the link is an error.
TEST_F(DosEntryTest, ALinkRefusedByTheFileSystemIsNoError) {
  const std::string from = tree_.Host("BBS/FILE.DAT");
  const std::string to = tree_.Host("BBS/SUB/COPY.DAT");
  for (int error_number : {EXDEV, EPERM, ENOTSUP, EMLINK}) {
    seam::SetPlan({.fail_at = 1, .error_number = error_number});
    EXPECT_FALSE(LinkHostEntry(from, to, "keep", "C:\\BBS\\FILE.DAT")) << error_number;
  }
  seam::SetPlan({.fail_at = 1, .error_number = EIO});
  EXPECT_THROW(LinkHostEntry(from, to, "keep", "C:\\BBS\\FILE.DAT"), DosError);
  seam::Reset();
  EXPECT_TRUE(LinkHostEntry(from, to, "keep", "C:\\BBS\\FILE.DAT"));
  EXPECT_EQ(tree_.ReadFile("BBS/SUB/COPY.DAT"), "bytes");
  EXPECT_TRUE(UnlinkHostEntry(to, "erase", "C:\\BBS\\SUB\\COPY.DAT"));
  EXPECT_FALSE(UnlinkHostEntry(to, "erase", "C:\\BBS\\SUB\\COPY.DAT"));
}

// Our own directory goes with its files; a link under its name is refused
// and what it leads to stays.
TEST_F(DosEntryTest, RemovingOurOwnDirectoryNeverFollowsALink) {
  ASSERT_EQ(::symlink(tree_.Host("BBS/SUB").c_str(), tree_.Host("BBS/AWAY").c_str()), 0);
  ForgetHostNames();
  try {
    RemoveOwnDirectory("AWAY");
    ADD_FAILURE();
  } catch (const DosError& error) {
    EXPECT_EQ(error.code(), kAccessDenied);
    EXPECT_EQ(error.place(), "erase C:\\BBS\\AWAY");
  }
  EXPECT_EQ(tree_.ReadFile("BBS/SUB/IN.DAT"), "inside");

  tree_.MakeDir("BBS/NIGHTS");
  tree_.WriteFile("BBS/NIGHTS/KEPT.DAT", "kept");
  EXPECT_FALSE(RemoveDirectoryIfEmpty("NIGHTS"));
  RemoveOwnDirectory("NIGHTS");
  EXPECT_FALSE(tree_.Exists("BBS/NIGHTS"));
}

TEST_F(DosEntryTest, OwnFilesAreReadWithoutFollowingALinkAndLockedOnce) {
  std::string bytes;
  EXPECT_EQ(ReadOwnFile("NONE.DAT", 10, bytes), OwnRead::kNotThere);
  EXPECT_EQ(ReadOwnFile("LINK.DAT", 10, bytes), OwnRead::kOpenFailed);  // a link, even one to nowhere
  EXPECT_EQ(ReadOwnFile("FILE.DAT", 2, bytes), OwnRead::kRead);
  EXPECT_EQ(bytes, "byt");  // the limit and one more, to tell a file too long

  ASSERT_TRUE(ReplaceOwnFile("STATE.DAT", "STATE.$$$", "new"));
  EXPECT_EQ(tree_.ReadFile("BBS/STATE.DAT"), "new");
  EXPECT_FALSE(tree_.Exists("BBS/STATE.$$$"));

  const int held = LockOwnFile("SERVE.LCK");
  ASSERT_GE(held, 0);
  EXPECT_EQ(LockOwnFile("SERVE.LCK"), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(LockOwnFile("PIPE"), -1);  // never waits on a pipe, never locks one
  EXPECT_EQ(errno, EACCES);
  CloseOwnFile(held);
}

}  // namespace
}  // namespace qp
