#include "platform/clock.h"

namespace qp {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm result{};
  localtime_r(&now, &result);
  return result;
}

}  // namespace qp
