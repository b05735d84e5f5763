#include "store/sgnode.h"

#include <gtest/gtest.h>

#include "store/fieldcheck_test.h"

namespace qs {
namespace {

using testing::BytesAt;
using testing::BytesOf;

TEST(DefaultSgnode, TheBytesOneZeroOne) {
  EXPECT_TRUE(BytesAt(BytesOf(BuildDefaultSgnode()), "SgnodeRecord", 0, {1, 0, 1}));
}

}  // namespace
}  // namespace qs
