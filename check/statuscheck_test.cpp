#include "check/statuscheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/seam.h"
#include "tests/support/installedboard.h"
#include "tests/support/records.h"
#include "tests/support/scratchtree.h"

namespace qk {
namespace {

// A board directory whose look fails is reported with the failure, not as
// "not a directory": the sysop is sent to the cause, not to the path.
TEST(StatusCheckLooks, ALookThatFailsIsNotTakenForAFile) {
  qt::ScratchTree tree;
  for (const char* directory : {"GFILES", "MSGS", "MENUS", "TFILES", "AFILES", "TRAP", "TEMP", "SWAP", "QUEUE"}) {
    tree.MakeDir(std::string("BBS/") + directory);
  }
  tree.WriteFile(qt::layout::kStatus, qt::BytesOf(qt::InstalledStatus()));
  tree.Enter("BBS");
  qp::ActiveDrives();

  qp::ForgetHostNames();
  qp::seam::Reset();
  qp::seam::detail::RecordCallNames();
  for (const Finding& finding : CheckStatus().item.findings) ADD_FAILURE() << finding.text;
  const std::vector<long> looks = qp::seam::detail::CallsNamed("stat");
  ASSERT_FALSE(looks.empty());
  for (long call : looks) {
    SCOPED_TRACE("stat failed at call " + std::to_string(call));
    qp::ForgetHostNames();
    qp::seam::SetPlan({.fail_at = call, .error_number = EIO});
    std::vector<Finding> findings;
    try {
      findings = CheckStatus().item.findings;
    } catch (const CannotCheck&) {
    } catch (const qp::DosError&) {  // a look at STATUS.DAT itself
    }
    qp::seam::Reset();
    for (const Finding& finding : findings) {
      EXPECT_EQ(finding.text.find("is not a directory"), std::string::npos) << finding.text;
    }
  }
}

}  // namespace
}  // namespace qk
