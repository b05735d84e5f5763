#include "platform/asciitext.h"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(AsciiText, OnlyTheAsciiLettersChangeCase) {
  EXPECT_EQ(AsciiUpper("node 1a\x81"), "NODE 1A\x81");
  EXPECT_EQ(AsciiUpper("`az{@AZ["), "`AZ{@AZ[");  // the neighbours of the letters stay
  EXPECT_EQ(AsciiUpper('\xe4'), '\xe4');
  for (char c : {'a', 'z', 'A', 'Z'}) EXPECT_TRUE(IsAsciiLetter(c)) << c;
  for (char c : {'@', '[', '`', '{', '1', '\x81'}) EXPECT_FALSE(IsAsciiLetter(c)) << c;
}

}  // namespace
}  // namespace qp
