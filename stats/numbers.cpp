#include "stats/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qst {

std::string HtmlEscaped(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// "1234567" as "1,234,567".
std::string GroupedDigits(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string Grouped(int64_t value) {
  // The magnitude as unsigned, so that the lowest value has one too.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string out = GroupedDigits(std::to_string(magnitude));
  return value < 0 ? "-" + out : out;
}

std::string GroupedDecimal(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
  const std::string fixed = text;
  const size_t point = fixed.find('.');
  std::string out = GroupedDigits(fixed.substr(0, point));
  if (point != std::string::npos) out += fixed.substr(point);
  const bool negative = value < 0 && out.find_first_not_of("0.,") != std::string::npos;
  return negative ? "-" + out : out;
}

namespace {

// The value in the largest of the units (each 1024 of the one before) that
// leaves at least 1 in front; one decimal under 10, none from there on.
std::string InUnits(int64_t value, const char* const* units, int count) {
  const double magnitude = std::fabs(static_cast<double>(value));
  int unit = 0;
  double scaled = magnitude;
  while (unit + 1 < count && scaled >= 1024) {
    scaled /= 1024;
    ++unit;
  }
  std::string text = unit == 0 ? Grouped(static_cast<int64_t>(magnitude))
                               : GroupedDecimal(scaled, scaled < 10 ? 1 : 0);
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return (value < 0 ? "-" : "") + text + " " + units[unit];
}

}  // namespace

std::string KilobytesText(int64_t kilobytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB"};
  return InUnits(kilobytes, kUnits, 3);
}

std::string BytesText(int64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KB", "MB", "GB"};
  if (bytes == 1 || bytes == -1) return bytes < 0 ? "-1 byte" : "1 byte";
  return InUnits(bytes, kUnits, 4);
}

std::string Counted(int64_t count, const std::string& one, const std::string& many) {
  return Grouped(count) + " " + (count == 1 ? one : many);
}

std::string TheseDays(int64_t days) { return days == 1 ? "this one day" : "these " + Counted(days, "day", "days"); }

int64_t DaysSinceEpoch(const CalendarDate& date) {
  // The days-from-civil count: years from March, so the leap day ends one.
  const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t month = date.month > 2 ? date.month - 3 : date.month + 9;
  const int64_t day_of_year = (153 * month + 2) / 5 + date.day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CalendarDate DateOfDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  CalendarDate date;
  date.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

int Weekday(const CalendarDate& date) {
  // 1970-01-01 was a Thursday.
  const int64_t days = DaysSinceEpoch(date);
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

const char* MonthAbbreviation(int month) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return kMonths[std::clamp(month, 1, 12) - 1];
}

std::vector<int64_t> AxisTicks(int64_t lowest, int64_t highest, bool kilobytes) {
  lowest = std::min<int64_t>(lowest, 0);
  highest = std::max<int64_t>(highest, 0);
  if (highest == lowest) highest = lowest + 1;
  const double span = static_cast<double>(highest) - static_cast<double>(lowest);
  // Kilobytes step in whole or half MB, GB or TB once the span passes 800 of
  // the unit below: round steps in that unit would reach 1,000 of it, a
  // label too wide for the room left of the plot.
  double unit = 1;
  if (kilobytes) {
    for (double larger : {1024.0 * 1024.0 * 1024.0, 1024.0 * 1024.0, 1024.0}) {
      if (span > 800 * (larger / 1024)) {
        unit = larger;
        break;
      }
    }
  }
  // The smallest round step, in that unit, whose ticks from below the
  // lowest to above the highest make at most six steps; half a unit is the
  // smallest step below a whole one.
  const auto steps = [&](double step) {
    const double size = step * unit;
    return std::ceil(static_cast<double>(highest) / size) - std::floor(static_cast<double>(lowest) / size);
  };
  double step = unit > 1 ? 0.5 : 1;
  for (double base = 1; steps(step) > 6; base *= 10) {
    for (double factor : {1.0, 2.0, 5.0}) {
      step = base * factor;
      if (steps(step) <= 6) break;
    }
  }
  const int64_t whole_step = std::max<int64_t>(1, static_cast<int64_t>(step * unit));
  const int64_t first =
      (lowest >= 0 ? lowest / whole_step : -((-lowest + whole_step - 1) / whole_step)) * whole_step;
  std::vector<int64_t> ticks;
  for (int64_t tick = first;; tick += whole_step) {
    ticks.push_back(tick);
    if (tick >= highest) break;
  }
  return ticks;
}

}  // namespace qst
