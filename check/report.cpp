#include "check/report.h"

namespace qk {

size_t Report::ProblemCount() const {
  size_t count = 0;
  for (const Item& item : items) count += item.ProblemCount();
  return count;
}

}  // namespace qk
