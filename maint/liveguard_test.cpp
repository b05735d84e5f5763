#include "maint/liveguard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "common/recordfile.h"
#include "maint/screen.h"
#include "platform/lease.h"
#include "platform/seam.h"
#include "store/status.h"
#include "tests/support/records.h"
#include "tests/support/scratchtree.h"

namespace qm {
namespace {

class NoScreen : public Screen {
 public:
  void TextColour(int) override {}
  void Line(std::string_view) override {}
  void Progress(std::string_view) override {}
  void EndProgress() override {}
};

qs::StatusRecord ReadStatusFile(const qt::ScratchTree& tree) {
  const std::string bytes = tree.ReadFile("STATUS.DAT");
  qs::StatusRecord record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

// STATUS.DAT written back while a node is in it at any moment of the
// replacement (the lease broken from that call on, up to after the rename,
// where the night reads the old record again): the record is the night's
// with the node's counts, and nothing is left beside it. A node that never
// lets go is waited for a bounded time only.
TEST(ReplaceStatusBesideNodes, ANodeAtAnyMomentOfTheReplacementKeepsItsCounts) {
  qt::ScratchTree tree;
  tree.Enter("");
  qs::StatusRecord as_read = qc::ZeroRecord<qs::StatusRecord>();
  as_read.LastRunDate = "01/01/27";
  as_read.TodayStats.Calls.set(5);
  qs::StatusRecord ours = as_read;
  ours.LastRunDate = "01/02/27";
  qs::ClearDayCounters(ours.TodayStats);
  qs::StatusRecord counted = as_read;  // a node counted two calls meanwhile
  counted.TodayStats.Calls.set(7);

  long calls = 0;
  {
    tree.WriteFile("STATUS.DAT", qt::BytesOf(counted));
    NoScreen screen;
    const NightGuardScope scope(screen, as_read);
    qp::seam::SetPlan({});
    ReplaceStatusBesideNodes(ours);
    calls = qp::seam::CallCount();
    qp::seam::Reset();
  }
  for (long n = 1; n <= calls; n += 5) {
    SCOPED_TRACE("node from call " + std::to_string(n));
    tree.WriteFile("STATUS.DAT", qt::BytesOf(counted));
    NoScreen screen;
    const NightGuardScope scope(screen, as_read);
    qp::seam::SetPlan({});
    qp::lease::detail::BreakFromCall(n);
    const auto start = std::chrono::steady_clock::now();
    ReplaceStatusBesideNodes(ours);
    const auto took = std::chrono::steady_clock::now() - start;
    qp::lease::detail::BreakFromCall(0);
    qp::seam::Reset();
    const qs::StatusRecord now = ReadStatusFile(tree);
    EXPECT_EQ(now.LastRunDate.str(), "01/02/27");
    EXPECT_EQ(now.TodayStats.Calls.get(), 2);
    EXPECT_FALSE(tree.Exists("STATUS.$$$"));
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace qm
