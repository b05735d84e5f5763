#include "store/macros.h"

#include <gtest/gtest.h>

#include "store/fieldcheck_test.h"

namespace qs {
namespace {

using testing::BytesOf;
using testing::ZeroAt;

TEST(DefaultMacros, OneEmptyRecord) {
  EXPECT_TRUE(ZeroAt(BytesOf(BuildDefaultMacros()), "MacroRecord", 0, 964));
}

}  // namespace
}  // namespace qs
