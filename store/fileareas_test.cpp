#include "store/fileareas.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultFileAreas, BothAreasFieldByField) {
  struct Area {
    int index;
    const char* name;
    const char* list;
    const char* path;
    const char* first_access;
    const char* third_access;
    uint32_t long_value;
  };
  const Area areas[] = {
      {0, "SysOp directory", "SYSOP", "C:\\BBS\\DLS\\SYSOP\\", "s255d255", "s255", 0},
      {1, "Miscellaneous", "MISC", "C:\\BBS\\DLS\\MISC\\", "d30", "", 1},
  };
  for (const Area& area : areas) {
    SCOPED_TRACE("area " + std::to_string(area.index));
    const std::string bytes = BytesOf(BuildDefaultFileArea(area.index, "C:\\BBS"));
    ASSERT_EQ(bytes.size(), 237u);
    EXPECT_TRUE(TextAt(bytes, "AreaName", 0, 40, area.name));
    EXPECT_TRUE(TextAt(bytes, "ListName", 41, 12, area.list));
    EXPECT_TRUE(TextAt(bytes, "AreaPath", 54, 40, area.path));
    EXPECT_TRUE(TextAt(bytes, "AreaPath2", 95, 40, area.path));
    EXPECT_TRUE(WordAt(bytes, "word at 136", 136, 2000));
    EXPECT_TRUE(TextAt(bytes, "text at 138", 138, 20, ""));
    EXPECT_TRUE(BytesAt(bytes, "bytes 159-163", 159, {1, 1, 0, 0, 0}));
    EXPECT_TRUE(TextAt(bytes, "first AccessText", 164, 20, area.first_access));
    EXPECT_TRUE(TextAt(bytes, "second AccessText", 185, 20, ""));
    EXPECT_TRUE(TextAt(bytes, "third AccessText", 206, 20, area.third_access));
    EXPECT_TRUE(LongAt(bytes, "long at 227", 227, area.long_value));
    EXPECT_TRUE(ZeroAt(bytes, "bytes 231-236", 231, 6));
  }
}

TEST(DefaultFileAreas, PathsFollowTheStartDirectoryAndAreCutToTheField) {
  // At a drive's root the start directory already ends in a backslash.
  EXPECT_EQ(BuildDefaultFileArea(0, "C:\\").AreaPath.str(), "C:\\\\DLS\\SYSOP\\");
  const std::string start = "C:\\" + std::string(27, 'D');  // 30 characters
  const FileAreaRecord sysop = BuildDefaultFileArea(0, start);
  EXPECT_EQ(sysop.AreaPath.str(), (start + "\\DLS\\SYSOP\\").substr(0, 40));
  EXPECT_EQ(sysop.AreaPath.str().back(), 'P');  // cut: no closing backslash
  EXPECT_EQ(sysop.AreaPath2.str(), sysop.AreaPath.str());
  EXPECT_EQ(BuildDefaultFileArea(1, start).AreaPath.str(), start + "\\DLS\\MISC\\");  // exactly 40
}

TEST(DefaultFileList, OneZeroRecord) {
  const std::string bytes = BytesOf(BuildDefaultFileList());
  ASSERT_EQ(bytes.size(), 146u);
  EXPECT_TRUE(ZeroAt(bytes, "the whole record", 0, 146));
}

}  // namespace
}  // namespace qs
