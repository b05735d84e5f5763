#include "platform/clock.h"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(LocalNow, IsTheSystemClock) {
  std::time_t before = std::time(nullptr);
  std::tm now = LocalNow();
  std::tm expected{};
  localtime_r(&before, &expected);
  EXPECT_EQ(now.tm_year, expected.tm_year);
  EXPECT_EQ(now.tm_yday, expected.tm_yday);
}

}  // namespace
}  // namespace qp
