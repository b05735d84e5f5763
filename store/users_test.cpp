#include "store/users.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qs {
namespace {

std::string Bytes(const void* r, size_t offset, size_t n) {
  return std::string(static_cast<const char*>(r) + offset, n);
}
std::string Text(const std::string& text, size_t capacity) {
  return std::string(1, static_cast<char>(text.size())) + text + std::string(capacity - text.size(), '\0');
}
std::string Raw(std::vector<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(DefaultSysop, FieldsAsTheTableSays) {
  const UserRecord u = BuildDefaultSysop("SECRET");
  const std::string today = u.DateB.str();
  struct Field {
    const char* name;
    size_t offset;
    std::string bytes;
  };
  const Field fields[] = {
      {"UserName", 0, Text("SYSOP", 36)},
      {"RealName", 37, Text("System Operator", 36)},
      {"Password", 74, Text("SECRET", 20)},
      {"PhoneNumber", 95, Text("000-000-0000", 12)},
      {"dates", 108, Text("00/00/00", 8) + Text(today, 8) + Raw({0, 0}) + Text(today, 8) + Raw({0, 0})},
      {"texts 139..211", 139, Text("", 30) + Text("", 30) + Text("", 10)},
      {"ComputerType", 212, Text("IBM Compatible", 30)},
      {"texts 243..324", 243, Text("", 40) + Text("", 40)},
      {"UserNote", 325, Text("Note about user.", 39)},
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
  for (const Field& f : fields) EXPECT_EQ(Bytes(&u, f.offset, f.bytes.size()), f.bytes) << f.name;
  EXPECT_TRUE(u.UserFlags.contains(kFlagAnsi));
  EXPECT_TRUE(u.UserFlags.contains(kFlagColour));
  EXPECT_FALSE(u.UserFlags.contains(kFlagAvatar));
}

TEST(DefaultNameEntry, SysopIsUserOne) {
  const NameIndexEntry e = BuildDefaultNameEntry();
  EXPECT_EQ(Bytes(&e, 0, 39), Text("SYSOP", 36) + Raw({1, 0}));
}

}  // namespace
}  // namespace qs
