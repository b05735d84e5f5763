#pragma once
// Day arithmetic behind the day number that GFILES.DAT stores: days since
// 1 January 1985 (day 0), read from a MM/DD/YY date text.

#include <cstdint>
#include <string_view>

namespace qc {

// The Gregorian rule.
bool IsLeapYear(int16_t year);

// The decimal value of the text, or of its longest valid leading part
// ("12/" gives 12); 0 when there is none ("/1", "").
int16_t LeadingNumber(std::string_view text);

// Month 1..12 of the year; February gets its leap day.
int16_t DaysInMonth(int month, int16_t year);

// Days of the months before `month` in that year; 0 for month 1 or less.
int16_t DaysBeforeMonth(int month, int16_t year);

// Days since 01/01/85 of a MM/DD/YY text, the year read as 1900 + YY; 0 for
// any date before 1985 (so also for 00/00/00 and the years 2000-2084).
int16_t DayNumber(std::string_view date_text);

}  // namespace qc
