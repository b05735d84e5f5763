#include "store/verbose.h"

#include <gtest/gtest.h>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultVerbose, OneEmptyRecord) {
  EXPECT_TRUE(ZeroAt(BytesOf(BuildDefaultVerbose()), "VerboseRecord", 0, 204));
}

}  // namespace
}  // namespace qs
