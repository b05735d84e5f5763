#pragma once
// Numbers and dates as people read them on the page: thousands grouped,
// kilobytes as KB, MB or GB, counts with their noun in the right number,
// and the calendar arithmetic the charts group days by.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stats/history.h"

namespace qst {

// UTF-8 text with the five characters that HTML gives a meaning escaped.
std::string HtmlEscaped(std::string_view utf8);

// "1,537,631,295", "-1,234", "0".
std::string Grouped(int64_t value);
// One decimal, grouped: "1,234.5".
std::string GroupedDecimal(double value, int decimals);
// Kilobytes in the largest unit that keeps a whole number in front, in
// steps of 1024: "980 KB", "1.5 MB", "1,468 GB" (no unit past GB, so that
// the figures of one chart stay comparable); the sign is kept.
std::string KilobytesText(int64_t kilobytes);
// Bytes the same way, from "812 bytes" up: "12 KB".
std::string BytesText(int64_t bytes);
// "1 user", "2,000 users".
std::string Counted(int64_t count, const std::string& one, const std::string& many);
// The days of a view as a line names them: "these 30 days", "this one day".
std::string TheseDays(int64_t days);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t DaysSinceEpoch(const CalendarDate& date);
CalendarDate DateOfDays(int64_t days);
// 0 for Monday to 6 for Sunday.
int Weekday(const CalendarDate& date);
// "Jan" to "Dec".
const char* MonthAbbreviation(int month);

// Round steps for a value axis that covers lowest to highest (and 0): the
// values of the ticks from the lowest to the highest, at a step of 1, 2 or
// 5 times a power of ten, at most six steps. Kilobytes that span more than
// 800 KB step in such counts of MB (past 800 MB of GB, past 800 GB of TB),
// half a one the least, so that no label reaches 1,000 of its unit.
std::vector<int64_t> AxisTicks(int64_t lowest, int64_t highest, bool kilobytes);

}  // namespace qst
