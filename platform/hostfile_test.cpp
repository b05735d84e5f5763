#include "platform/hostfile.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/hostcalls.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

// Every call of a replacement, failed in turn: the old file stays whole
// under its name, nothing is left beside it, and the failure is reported.
TEST(HostFile, EveryFailedCallKeepsTheOldFileAndLeavesNoTemporary) {
  qt::ScratchTree tree;
  tree.WriteFile("index.html", "old");
  const std::string page = tree.Host("index.html");
  seam::SetPlan({});
  seam::detail::RecordCallNames();
  ReplaceHostFile(page, "counting", "the page");
  const long calls = seam::CallCount();
  const long rename = seam::detail::CallsNamed("rename").at(0);
  ASSERT_EQ(seam::detail::CallsNamed("close").back(), calls);  // the directory's, last
  tree.WriteFile("index.html", "old");
  for (long n = 1; n <= calls; ++n) {
    seam::SetPlan({.fail_at = n, .error_number = EIO});
    if (n < calls) {
      EXPECT_THROW(ReplaceHostFile(page, "new", "the page"), HostFileError) << "call " << n;
    } else {
      ReplaceHostFile(page, "new", "the page");  // a directory that does not close has lost nothing
    }
    seam::Reset();
    // After the rename only the directory's flush can fail: the new file
    // stands, and the failure is still reported.
    EXPECT_EQ(tree.ReadFile("index.html"), n > rename ? "new" : "old") << "call " << n;
    EXPECT_EQ(tree.Listing(), "index.html") << "call " << n;
    tree.WriteFile("index.html", "old");
  }
}

TEST(HostFile, AFailureNamesTheStepAndThePath) {
  qt::ScratchTree tree;
  try {
    ReplaceHostFile(tree.Host("missing/x.html"), "new", "the page");
    ADD_FAILURE() << "replaced";
  } catch (const HostFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot create a temporary file in " + tree.Host("missing") + ": No such file or directory");
  }
}

}  // namespace
}  // namespace qp
