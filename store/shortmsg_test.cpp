#include "store/shortmsg.h"

#include <gtest/gtest.h>

#include "store/fieldcheck_test.h"

namespace qs {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::TextAt;
using testing::WordAt;

TEST(DefaultShortMessage, NotesTheInstallation) {
  const Bytes message = BytesOf(BuildDefaultShortMessage("08/18/93", "14:05:09"));
  EXPECT_TRUE(TextAt(message, "MessageText", 0, 160, "System initialized on 08/18/93 at 14:05:09."));
  EXPECT_EQ(message[0], 43);
  EXPECT_TRUE(WordAt(message, "word at 161", 161, 1));
}

}  // namespace
}  // namespace qs
