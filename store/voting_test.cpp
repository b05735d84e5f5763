#include "store/voting.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultVoting, VoteQuestionEndsWithChoiceNine) {
  const std::string bytes = BytesOf(BuildDefaultVoteQuestion());
  ASSERT_EQ(bytes.size(), 712u);
  EXPECT_TRUE(TextAt(bytes, "QuestionText", 0, 79, "<< No Question >>"));
  EXPECT_TRUE(WordAt(bytes, "word at 80", 80, 0));
  for (int k = 0; k < 10; ++k) {
    const std::string text = k == 0 ? "No Comment" : "Selection " + std::to_string(k);
    EXPECT_TRUE(TextAt(bytes, "choice " + std::to_string(k), 82 + 63 * k, 60, text));
    EXPECT_TRUE(WordAt(bytes, "count " + std::to_string(k), 143 + 63 * k, 0));
  }
}

}  // namespace
}  // namespace qs
