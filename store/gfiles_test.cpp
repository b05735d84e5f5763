#include "store/gfiles.h"

#include <gtest/gtest.h>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultGfiles, GfilesRecordsCarryTheDateAndItsDayNumber) {
  const std::string first = BytesOf(BuildDefaultGfiles(0, "08/18/89"));
  EXPECT_TRUE(TextAt(first, "SectionName", 0, 40, ""));
  EXPECT_TRUE(TextAt(first, "text at 41", 41, 12, ""));
  EXPECT_TRUE(TextAt(first, "date", 54, 8, "08/18/89"));
  EXPECT_TRUE(WordAt(first, "word at 63", 63, 1));
  EXPECT_TRUE(ZeroAt(first, "bytes 65-117", 65, 53));

  const std::string second = BytesOf(BuildDefaultGfiles(1, "08/18/89"));
  EXPECT_TRUE(TextAt(second, "SectionName", 0, 40, "Miscellaneous"));
  EXPECT_TRUE(BytesAt(second, "text at 41", 41, {6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(TextAt(second, "date", 54, 8, "08/18/89"));
  EXPECT_TRUE(WordAt(second, "DayNumber", 63, 1690));
  EXPECT_TRUE(ZeroAt(second, "bytes 65-117", 65, 53));
  // Two-digit years of this century read as 1900-1984: day 0.
  EXPECT_TRUE(WordAt(BytesOf(BuildDefaultGfiles(1, "03/05/24")), "DayNumber 2024", 63, 0));
}

}  // namespace
}  // namespace qs
