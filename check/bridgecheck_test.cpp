#include "check/bridgecheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dospath.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qk {
namespace {

// A request that cannot be looked at is reported, not passed over as if no
// node had asked.
TEST(NightBridgeCheck, ARequestThatCannotBeLookedAtIsAProblem) {
  qt::ScratchTree tree;
  tree.MakeDir("BBS");
  tree.WriteFile("BBS/NIGHT2.REQ", "2\r\n");
  tree.Enter("BBS");
  qp::ActiveDrives();

  std::optional<Item> item = CheckNightBridge();
  ASSERT_TRUE(item);
  for (const Finding& finding : item->findings) ADD_FAILURE() << finding.text;

  qp::seam::Reset();
  qp::seam::detail::RecordCallNames();
  CheckNightBridge();
  const std::vector<long> looks = qp::seam::detail::CallsNamed("lstat");
  ASSERT_EQ(looks.size(), 1u);
  qp::seam::SetPlan({.fail_at = looks.front(), .error_number = EIO});
  item = CheckNightBridge();
  qp::seam::Reset();
  ASSERT_TRUE(item);
  ASSERT_EQ(item->findings.size(), 1u);
  EXPECT_EQ(item->findings[0].file, "C:\\BBS\\NIGHT2.REQ");
  EXPECT_TRUE(item->findings[0].text.starts_with("cannot be looked at: ")) << item->findings[0].text;
}

}  // namespace
}  // namespace qk
