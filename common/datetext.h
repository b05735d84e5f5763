#pragma once
// Dates and times as the board stores them: MM/DD/YY and HH:MM:SS.

#include <ctime>
#include <string>
#include <string_view>

#include "common/shortstring.h"

namespace qc {

using DateText = ShortString<8>;

// A text longer than two characters keeps its last two; a one-character text
// gets a leading "0"; an empty or two-character text stays as it is.
std::string TwoDigits(std::string_view text);

// MM/DD/YY from a broken-down time: month, day and year - 1900 in decimal,
// each through TwoDigits (2000 gives 00, 2024 gives 24).
std::string DateTextOf(const std::tm& when);
// HH:MM:SS, 24-hour clock.
std::string TimeTextOf(const std::tm& when);

// Today's date and the time now, from the system clock.
std::string TodayDateText();
std::string NowTimeText();

}  // namespace qc
