#include "maint/sysoplog.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PercentText, RoundsHalvesAwayFromZeroInIntegers) {
  struct Case {
    int32_t value, total;
    const char* text;
  };
  const Case cases[] = {
      {18, 1440, "  1.3%"},     {720, 1440, " 50.0%"},   {1440, 1440, "100.0%"},  {0, 1440, "  0.0%"},
      {5, 0, "  0.0%"},         {-18, 1440, " -1.3%"},   {18, -1440, " -1.3%"},   {1, 1440, "  0.1%"},
      {1, 3, " 33.3%"},         {2, 3, " 66.7%"},        {-32768, 1440, "-2275.6%"},
      {2147483647, 1, "214748364700.0%"},  // no 32-bit wrap of the product
      {-1, 4000, " -0.0%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentText(c.value, c.total), c.text) << c.value << " of " << c.total;
  }
}

TEST(SysopLogNames, FromTrapPathAndNode) {
  EXPECT_EQ(CurrentLogName("C:\\BBS\\TRAP\\", '1'), "C:\\BBS\\TRAP\\s1op.log");
  EXPECT_EQ(NumberedLogName("C:\\BBS\\TRAP\\", 'A', 12), "C:\\BBS\\TRAP\\sAop12.log");
}

}  // namespace
}  // namespace qm
