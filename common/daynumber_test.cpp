#include "common/daynumber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "common/datetext.h"

namespace qc {
namespace {

TEST(DayNumber, KnownDates) {
  struct Case {
    const char* date;
    int16_t day;
  } cases[] = {
      {"01/01/85", 0},    {"12/31/85", 364},  {"01/01/86", 365},  {"02/29/88", 1154},
      {"03/01/88", 1155}, {"08/18/89", 1690}, {"12/31/99", 5477}, {"00/00/00", 0},
      {"12/31/84", 0},    {"", 0},            {"01/01", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DayNumber(c.date), c.day) << c.date;
}

// The two-digit year reads back as 19YY: the dates of 2000-2084 all give 0,
// and 2085-2099 count as 1985-1999. Checked for every day against the
// calendar of the standard library.
TEST(DayNumber, EveryDayOf2000To2099) {
  using namespace std::chrono;
  const sys_days origin = year_month_day{year{1985}, January, day{1}};
  for (sys_days d = year_month_day{year{2000}, January, day{1}}; d <= year_month_day{year{2099}, December, day{31}};
       d += days{1}) {
    year_month_day ymd{d};
    std::tm when{};
    when.tm_year = static_cast<int>(ymd.year()) - 1900;
    when.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    when.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    std::string text = DateTextOf(when);
    int expected = 0;
    if (ymd.year() >= year{2085}) {
      sys_days century_earlier = year_month_day{ymd.year() - years{100}, ymd.month(), ymd.day()};
      expected = (century_earlier - origin).count();
    }
    ASSERT_EQ(DayNumber(text), expected) << text << " for " << static_cast<int>(ymd.year());
  }
}

TEST(DayNumber, CalendarRules) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(1988));
  EXPECT_FALSE(IsLeapYear(1989));
  EXPECT_EQ(DaysInMonth(2, 1988), 29);
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(12, 1989), 31);
  EXPECT_EQ(DaysInMonth(13, 1989), 0);
  EXPECT_EQ(DaysBeforeMonth(1, 1988), 0);
  EXPECT_EQ(DaysBeforeMonth(0, 1988), 0);
  EXPECT_EQ(DaysBeforeMonth(3, 1988), 60);
  EXPECT_EQ(DaysBeforeMonth(13, 1989), 365);
}

TEST(DayNumber, LeadingNumberReadsTheValidPrefix) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"12/", 12}, {"/1", 0}, {"", 0}, {"08", 8}, {"7", 7}, {"-3", -3}, {"-", 0}, {"99999", 32767},
  };
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace qc
