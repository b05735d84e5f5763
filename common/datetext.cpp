#include "common/datetext.h"

#include "platform/clock.h"

namespace qc {

std::string TwoDigits(std::string_view text) {
  if (text.size() > 2) return std::string(text.substr(text.size() - 2));
  if (text.size() == 1) return "0" + std::string(text);
  return std::string(text);
}

std::string DateTextOf(const std::tm& when) {
  return TwoDigits(std::to_string(when.tm_mon + 1)) + "/" + TwoDigits(std::to_string(when.tm_mday)) + "/" +
         TwoDigits(std::to_string(when.tm_year));
}

std::string TimeTextOf(const std::tm& when) {
  return TwoDigits(std::to_string(when.tm_hour)) + ":" + TwoDigits(std::to_string(when.tm_min)) + ":" +
         TwoDigits(std::to_string(when.tm_sec));
}

std::string TodayDateText() { return DateTextOf(qp::LocalNow()); }
std::string NowTimeText() { return TimeTextOf(qp::LocalNow()); }

}  // namespace qc
