#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

namespace qc {
namespace {

TEST(JsonString, GlyphsOfTheBoardsBytesWithWhatJsonReservesEscaped) {
  struct Case {
    std::string cp437;
    const char* json;
  } cases[] = {
      {"C:\\BBS", "\"C:\\\\BBS\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {std::string("A\x01\x8e\xfe", 4), "\"A\u263a\u00c4\u25a0\""},  // control bytes are PC glyphs
      {std::string("\0", 1), "\" \""},                                // and 0 shows as a blank
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.cp437), c.json) << c.cp437;
}

}  // namespace
}  // namespace qc
