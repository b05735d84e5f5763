#include "store/macros.h"

#include <gtest/gtest.h>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultMacros, OneEmptyRecord) {
  EXPECT_TRUE(ZeroAt(BytesOf(BuildDefaultMacros()), "MacroRecord", 0, 964));
}

}  // namespace
}  // namespace qs
