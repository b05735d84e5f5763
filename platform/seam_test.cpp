/*
 * Drives the table of host calls through the layer's own wrappers, on files in a scratch tree.
 * Results are read from return values, errno and the files that exist afterwards. Replacements and
 * forced failures are process-wide, so a test that sets one restores the real calls before it
 * ends.
 */
#include "platform/seam.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "platform/hostcalls.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

int g_links = 0;
int CountingLink(const char*, const char*) {
  ++g_links;
  return 0;
}

TEST(HostCallTable, ACallIsReplacedByNameAndStillCountsAsACallOfThePlan) {
  qt::ScratchTree tree;
  tree.WriteFile("a", "x");
  // Zeroes the counter after the setup, so the Link below is call 1.
  seam::SetPlan({});
  seam::ReplaceCall("link", CountingLink);
  EXPECT_EQ(host::Link(tree.Host("a"), tree.Host("b")), 0);
  EXPECT_EQ(g_links, 1);
  EXPECT_EQ(seam::CallCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(tree.Host("b")));  // the real link was never made
  // A plan's failure comes first: the replacement is not reached.
  seam::SetPlan({.fail_at = 1, .error_number = EIO});
  // SetPlan leaves the table alone: CountingLink is still in place, and g_links would reach 2 if
  // the plan let the call through.
  EXPECT_EQ(host::Link(tree.Host("a"), tree.Host("b")), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(g_links, 1);
  // Reset puts back the real call.
  seam::Reset();
  EXPECT_EQ(host::Link(tree.Host("a"), tree.Host("b")), 0);
  EXPECT_TRUE(std::filesystem::exists(tree.Host("b")));
}

TEST(HostCallTable, EveryCallOfANameFailsAsTheCallWouldAndTheOthersGoOn) {
  qt::ScratchTree tree;
  tree.WriteFile("a", "x");
  seam::FailEveryCall("link", EPERM);
  seam::FailEveryCall("opendir", EACCES);
  for (const char* name : {"b", "c"}) {
    // Cleared so that the EPERM of the previous round cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(host::Link(tree.Host("a"), tree.Host(name)), -1);
    EXPECT_EQ(errno, EPERM);
  }
  errno = 0;
  EXPECT_EQ(host::Opendir(tree.root()), nullptr);
  EXPECT_EQ(errno, EACCES);
  struct stat status {};
  EXPECT_EQ(host::Stat(tree.Host("a"), &status), 0);
  seam::RestoreCalls();
  EXPECT_EQ(host::Link(tree.Host("a"), tree.Host("b")), 0);
}

TEST(HostCallTable, AnUnknownNameOrAnotherSignatureIsRefused) {
  EXPECT_THROW(seam::FailEveryCall("lnk", EPERM), std::invalid_argument);
  // CountingLink takes two paths and unlink one; the type check throws before the entry is
  // changed.
  EXPECT_THROW(seam::ReplaceCall("unlink", CountingLink), std::invalid_argument);
  const std::vector<std::string> names = seam::CallNames();
  for (const char* name : {"open", "read", "write", "link", "rename", "fsync", "opendir", "flock", "fadvise"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

}  // namespace
}  // namespace qp
