#include "platform/freespace.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/doserror.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

TEST(DiskFree, PlannedFreeSpaceInWholeKilobytesSaturating) {
  qt::ScratchTree tree;
  struct Case {
    int64_t bytes;
    int32_t kilobytes;
  } cases[] = {
      {0, 0},
      {1023, 0},
      {1024, 1},
      {5000 * 1024 + 1000, 5000},
      {2147483647LL * 1024, 2147483647},
      {2147483648LL * 1024, 2147483647},
      {INT64_MAX, 2147483647},
  };
  for (const Case& c : cases) {
    seam::SetPlan({.free_bytes = c.bytes});
    EXPECT_EQ(DiskFreeKilobytes(3), c.kilobytes) << c.bytes;
  }
  EXPECT_EQ(DiskFreeKilobytes(4), 0);  // unmapped
  EXPECT_EQ(DiskFreeKilobytes(0), 0);
  EXPECT_EQ(DiskFreeKilobytes(27), 0);
}

TEST(DiskFree, HostFreeSpaceAndItsFailure) {
  qt::ScratchTree tree;
  ActiveDrives();
  EXPECT_GT(DiskFreeKilobytes(3), 0);
  seam::SetPlan({.fail_at = 1, .error_number = EIO});
  try {
    DiskFreeKilobytes(3);
    ADD_FAILURE() << "no failure";
  } catch (const DosError& error) {
    EXPECT_EQ(error.code(), 5);
    EXPECT_EQ(error.place(), "free space C:\\");
  }
}

// A directory is measured on its own file system; the tmpfs case runs end to
// end, where a test may mount one.
TEST(DiskFree, DirectoryFreeSpaceIsItsOwnFileSystemsAndMissingIsAnError) {
  qt::ScratchTree tree;
  tree.MakeDir("BBS");
  seam::SetPlan({.free_bytes = 7 * 1024});
  EXPECT_EQ(DirectoryFreeKilobytes("C:\\BBS\\"), 7);
  seam::Reset();
  EXPECT_GT(DirectoryFreeKilobytes("C:\\bbs"), 0);
  for (const char* missing : {"C:\\NONE\\", "C:\\NONE\\DEEPER\\"}) {
    try {
      DirectoryFreeKilobytes(missing);
      ADD_FAILURE() << missing << ": no failure";
    } catch (const DosError& error) {
      EXPECT_TRUE(error.code() == 2 || error.code() == 3) << missing << ": " << error.code();
    }
  }
}

}  // namespace
}  // namespace qp
