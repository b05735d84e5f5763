#include "store/verbose.h"

#include <gtest/gtest.h>

#include "store/fieldcheck_test.h"

namespace qs {
namespace {

using testing::BytesOf;
using testing::ZeroAt;

TEST(DefaultVerbose, OneEmptyRecord) {
  EXPECT_TRUE(ZeroAt(BytesOf(BuildDefaultVerbose()), "VerboseRecord", 0, 204));
}

}  // namespace
}  // namespace qs
