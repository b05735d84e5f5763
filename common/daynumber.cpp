#include "common/daynumber.h"

namespace qc {

namespace {

// Two digits per month, January first.
constexpr std::string_view kMonthLengths = "312831303130313130313031";
constexpr int16_t kFirstYear = 1985;

// Characters from..from+count-1 (1-based) of the text, as far as they exist.
std::string_view Part(std::string_view text, size_t from, size_t count) {
  if (from > text.size()) return {};
  return text.substr(from - 1, count);
}

}  // namespace

bool IsLeapYear(int16_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

int16_t LeadingNumber(std::string_view text) {
  // A sign counts as part of a number only with a digit behind it, and the
  // value is kept inside the 16-bit range rather than wrapped.
  size_t position = 0;
  bool negative = false;
  if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
    negative = text[position] == '-';
    ++position;
  }
  int32_t value = 0;
  for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
    value = value * 10 + (text[position] - '0');
    if (value > 32768) break;
  }
  if (negative) value = -value;
  if (value > 32767) value = 32767;
  if (value < -32768) value = -32768;
  return static_cast<int16_t>(value);
}

int16_t DaysInMonth(int month, int16_t year) {
  if (month < 1 || month > 12) return 0;
  int16_t days = LeadingNumber(kMonthLengths.substr(2 * (month - 1), 2));
  if (month == 2 && IsLeapYear(year)) ++days;
  return days;
}

int16_t DaysBeforeMonth(int month, int16_t year) {
  int16_t days = 0;
  for (int earlier = 1; earlier < month && earlier <= 12; ++earlier) days = static_cast<int16_t>(days + DaysInMonth(earlier, year));
  return days;
}

int16_t DayNumber(std::string_view date_text) {
  int month = LeadingNumber(Part(date_text, 1, 2));
  int day = LeadingNumber(Part(date_text, 4, 2));
  int16_t year = static_cast<int16_t>(LeadingNumber(Part(date_text, 7, 2)) + 1900);
  if (year < kFirstYear) return 0;
  int days = 0;
  for (int16_t whole = kFirstYear; whole < year; ++whole) days += IsLeapYear(whole) ? 366 : 365;
  days += DaysBeforeMonth(month, year) + day - 1;
  return static_cast<int16_t>(days);
}

}  // namespace qc
