#include "store/sgnode.h"

#include <gtest/gtest.h>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultSgnode, TheBytesOneZeroOne) {
  EXPECT_TRUE(BytesAt(BytesOf(BuildDefaultSgnode()), "SgnodeRecord", 0, {1, 0, 1}));
}

}  // namespace
}  // namespace qs
