#include "store/wholefile.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/doserror.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"
#include "store/sgnode.h"
#include "tests/support/scratchtree.h"

namespace qs {
namespace {

struct Pair {
  uint8_t bytes[3];
};

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("BBS");
    tree_.Enter("BBS");
  }
  qt::ScratchTree tree_;
};

TEST_F(WholeFileTest, NewFileGetsTheNameAsSpelledAndNoTemporaryStays) {
  WriteWholeFile("status.dat", Pair{{1, 2, 3}}, Pair{{4, 5, 6}});
  WriteDefaultSgnode();
  EXPECT_EQ(tree_.Listing("BBS"), "SGNODE.DAT status.dat");
  EXPECT_EQ(tree_.ReadFile("BBS/status.dat"), "\1\2\3\4\5\6");
}

// Fails each host call of the write in turn, with an I/O error and a full
// disk: the earlier file stays whole (or is wholly replaced), keeps its mode,
// and no temporary file or second spelling is left beside it.
TEST_F(WholeFileTest, AFailureAtAnyCallLeavesTheEarlierFileWhole) {
  const std::string earlier(5000, 'x');
  for (int error_number : {EIO, ENOSPC}) {
    bool replaced = false;
    for (long n = 1; !replaced; ++n) {
      ASSERT_LT(n, 200);
      SCOPED_TRACE("errno " + std::to_string(error_number) + ", call " + std::to_string(n));
      tree_.WriteFile("BBS/STATUS.DAT", earlier);
      tree_.SetMode("BBS/STATUS.DAT", 0640);
      qp::seam::SetPlan({.fail_at = n, .error_number = error_number});
      try {
        WriteWholeFile("status.dat", Pair{{'n', 'e', 'w'}});
      } catch (const qp::DosError&) {
      } catch (const qp::SetupError&) {  // the current directory could not be read
      }
      replaced = qp::seam::CallCount() < n;
      qp::seam::Reset();
      const std::string now = tree_.ReadFile("BBS/STATUS.DAT");
      EXPECT_TRUE(now == earlier || now == "new") << now.size() << " bytes";
      if (replaced) {
        EXPECT_EQ(now, "new");
      }
      EXPECT_EQ(tree_.Listing("BBS"), "STATUS.DAT");
      EXPECT_EQ(tree_.Mode("BBS/STATUS.DAT"), 0640u);
    }
  }
}

}  // namespace
}  // namespace qs
