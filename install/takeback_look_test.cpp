#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "install/rollback.h"
#include "platform/dospath.h"
#include "platform/seam.h"
#include "tests/support/scratchdrive.h"

namespace qi {
namespace {

class TakeBackLooks : public qt::ScratchDrive {};

bool Named(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

// A directory the run made is taken back or named as left, whichever look
// fails: one that cannot be looked at is never passed over as not there.
TEST_F(TakeBackLooks, AMadeDirectoryThatCannotBeLookedAtIsNamedAsLeft) {
  InstallTrail trail;
  NoteStartDirectory(trail);
  tree_.MakeDir("BBS/MSGS");
  trail.made_directories = {{"C:\\BBS\\MSGS"}};

  qp::ForgetHostNames();
  qp::seam::Reset();
  qp::seam::detail::RecordCallNames();
  ASSERT_EQ(PlanTakeBack(trail).directories, std::vector<std::string>{"C:\\BBS\\MSGS"});
  const std::vector<long> looks = qp::seam::detail::CallsNamed("lstat");
  ASSERT_FALSE(looks.empty());
  for (long call : looks) {
    SCOPED_TRACE("lstat failed at call " + std::to_string(call));
    qp::ForgetHostNames();
    qp::seam::SetPlan({.fail_at = call, .error_number = EIO});
    const TakeBackPlan plan = PlanTakeBack(trail);
    qp::seam::Reset();
    const bool taken = plan.directories == std::vector<std::string>{"C:\\BBS\\MSGS"};
    EXPECT_TRUE(taken || Named(plan.left, "C:\\BBS\\MSGS (")) << plan.left.size();
  }
}

// A record read back from the disk is only as safe as its directory: one
// that names a directory of another user than its own cannot send the
// take-back into it.
TEST_F(TakeBackLooks, ARecordTakesBackOnlyDirectoriesOfItsOwnOwner) {
  InstallTrail trail;
  NoteStartDirectory(trail);
  tree_.MakeDir("BBS/MSGS");
  trail.made_directories = {{"C:\\BBS\\MSGS"}};
  const uid_t mine = geteuid();
  trail.record_owner = mine;
  EXPECT_EQ(PlanTakeBack(trail).directories, std::vector<std::string>{"C:\\BBS\\MSGS"});
  trail.record_owner = mine + 1;
  const TakeBackPlan refused = PlanTakeBack(trail);
  EXPECT_TRUE(refused.directories.empty());
  EXPECT_TRUE(Named(refused.left, "C:\\BBS\\MSGS (it belongs to another user than the install's record)"));
  // The run's own trail, in memory, needs no owner.
  trail.record_owner.reset();
  EXPECT_EQ(PlanTakeBack(trail).directories, std::vector<std::string>{"C:\\BBS\\MSGS"});
}

}  // namespace
}  // namespace qi
