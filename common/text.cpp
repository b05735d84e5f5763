#include "common/text.h"

namespace qc {

std::string NumberText(int64_t value) { return std::to_string(value); }

std::string RemoveBlanks(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

}  // namespace qc
