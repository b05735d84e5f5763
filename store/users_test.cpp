#include "store/users.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultSysop, FieldsAsTheTableSays) {
  const UserRecord u = BuildDefaultSysop("SECRET");
  const std::string today = u.DateB.str();
  const Field fields[] = {
      {"UserName", 0, StoredText("SYSOP", 36)},
      {"RealName", 37, StoredText("System Operator", 36)},
      {"Password", 74, StoredText("SECRET", 20)},
      {"PhoneNumber", 95, StoredText("000-000-0000", 12)},
      {"dates", 108, StoredText("00/00/00", 8) + StoredText(today, 8) + Raw({0, 0}) + StoredText(today, 8) + Raw({0, 0})},
      {"texts 139..211", 139, StoredText("", 30) + StoredText("", 30) + StoredText("", 10)},
      {"ComputerType", 212, StoredText("IBM Compatible", 30)},
      {"texts 243..324", 243, StoredText("", 40) + StoredText("", 40)},
      {"UserNote", 325, StoredText("Note about user.", 39)},
      {"365..375", 365, std::string(11, '\0')},
      {"UserFlags", 376, Raw({0x00, 0xE8, 0xF5})},
      {"LetterFlags", 379, std::string(4, '\0')},
      {"383..735", 383, std::string(353, '\0')},
      {"736..760", 736, "M" + std::string(24, '\0')},
      {"TimeToday", 761, Raw({0x58, 0x02})},
      {"763..777", 763, Raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 80, 20, 0, 0})},
      {"levels", 778, Raw({255, 255})},
      {"MonoAttributes", 780, Raw({15, 7, 7, 15, 15, 15, 112, 7, 143, 7})},
      {"ColourAttributes", 790, Raw({15, 7, 1, 11, 9, 14, 31, 4, 140, 10})},
      {"800..816", 800, Raw({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0})},
      {"DayCounterB and 819..822", 817, Raw({0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"823..837", 823, Raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0})},
      {"TerminalVariant", 838, Raw({1})},
      {"839..892", 839, std::string(54, '\0')},
  };
  for (const Field& f : fields) EXPECT_TRUE(BytesAt(BytesOf(u), f.name, f.offset, f.bytes));
  EXPECT_TRUE(u.UserFlags.contains(kFlagAnsi));
  EXPECT_TRUE(u.UserFlags.contains(kFlagColour));
  EXPECT_FALSE(u.UserFlags.contains(kFlagAvatar));
}

TEST(DefaultNameEntry, SysopIsUserOne) {
  const NameIndexEntry e = BuildDefaultNameEntry();
  EXPECT_EQ(BytesOf(e), StoredText("SYSOP", 36) + Raw({1, 0}));
}

}  // namespace
}  // namespace qs
