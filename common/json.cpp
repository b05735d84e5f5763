#include "common/json.h"

#include <cstdio>

#include "platform/cp437.h"

namespace qc {

std::string JsonString(std::string_view cp437) {
  std::string out = "\"";
  for (unsigned char c : qp::Utf8OfCp437(cp437)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace qc
