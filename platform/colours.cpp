#include "platform/colours.h"

#include <cstdlib>

namespace qp {

std::string AnsiEscapeOfAttribute(uint8_t attribute) {
  std::string text = "\x1b[0;";
  text += (attribute & 0x08) ? '9' : '3';
  text += AnsiDigitOfPc(attribute);
  if (attribute & 0x70) {
    text += ";4";
    text += AnsiDigitOfPc(attribute >> 4);
  }
  if (attribute & 0x80) text += ";5";
  return text + "m";
}

std::string Painted(std::string_view text, std::string_view escape, bool colour) {
  if (!colour) return std::string(text);
  std::string out;
  out.reserve(escape.size() + text.size() + kAnsiReset.size());
  out.append(escape).append(text).append(kAnsiReset);
  return out;
}

bool ColoursWanted(bool terminal, const char* no_colour, const char* term) {
  const bool no_colour_set = no_colour != nullptr && *no_colour != '\0';
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  return terminal && !no_colour_set && !dumb;
}

bool ColoursWanted(bool terminal) { return ColoursWanted(terminal, std::getenv("NO_COLOR"), std::getenv("TERM")); }

}  // namespace qp
