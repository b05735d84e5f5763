#include "common/text.h"

#include "platform/dirsearch.h"

namespace qc {

std::string NumberText(int32_t value) { return std::to_string(value); }

std::string UpperCaseText(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string RemoveBlanks(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

bool FileExists(std::string_view dos_name) {
  try {
    return !qp::FindEntries(RemoveBlanks(dos_name), qp::kAttrAll).empty();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qc
