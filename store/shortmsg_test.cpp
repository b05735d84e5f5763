#include "store/shortmsg.h"

#include <gtest/gtest.h>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultShortMessage, NotesTheInstallation) {
  const std::string message = BytesOf(BuildDefaultShortMessage("08/18/93", "14:05:09"));
  EXPECT_TRUE(TextAt(message, "MessageText", 0, 160, "System initialized on 08/18/93 at 14:05:09."));
  EXPECT_EQ(message[0], 43);
  EXPECT_TRUE(WordAt(message, "word at 161", 161, 1));
}

}  // namespace
}  // namespace qs
