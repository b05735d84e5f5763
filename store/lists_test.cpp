#include "store/lists.h"

#include <gtest/gtest.h>

#include <string>

#include "store/fieldcheck_test.h"

namespace qs {
namespace {

using testing::Bytes;
using testing::BytesAt;
using testing::BytesOf;
using testing::LongAt;
using testing::TextAt;
using testing::WordAt;
using testing::ZeroAt;

TEST(DefaultLists, EmptyRecordsOfMacrosAndVerbose) {
  EXPECT_TRUE(ZeroAt(BytesOf(BuildDefaultMacros()), "MacroRecord", 0, 964));
  EXPECT_TRUE(ZeroAt(BytesOf(BuildDefaultVerbose()), "VerboseRecord", 0, 204));
}

TEST(DefaultLists, TheTwoEvents) {
  struct Event {
    int index;
    uint8_t first;
    const char* name;
    char kind;
    const char* batch;
    uint16_t word58, start;
  };
  const Event events[] = {
      {0, 1, "Pack message bases", 'P', "", 0, 240},
      {1, 0, "Nightly events", 'D', "night.bat", 1, 241},
  };
  for (const Event& event : events) {
    SCOPED_TRACE("event " + std::to_string(event.index));
    const Bytes bytes = BytesOf(BuildDefaultEvent(event.index));
    EXPECT_TRUE(BytesAt(bytes, "bytes 0-4", 0, {event.first, 0, 0, 0, 0}));
    EXPECT_TRUE(TextAt(bytes, "EventName", 5, 30, event.name));
    EXPECT_TRUE(BytesAt(bytes, "EventKind", 36, {static_cast<uint8_t>(event.kind)}));
    EXPECT_TRUE(TextAt(bytes, "BatchFile", 37, 20, event.batch));
    EXPECT_TRUE(WordAt(bytes, "word at 58", 58, event.word58));
    EXPECT_TRUE(WordAt(bytes, "StartMinute", 60, event.start));
    EXPECT_TRUE(BytesAt(bytes, "bytes 62-66", 62, {1, 1, 0, 0x7F, 0}));
  }
}

TEST(DefaultLists, GfilesRecordsCarryTheDateAndItsDayNumber) {
  const Bytes first = BytesOf(BuildDefaultGfiles(0, "08/18/89"));
  EXPECT_TRUE(TextAt(first, "SectionName", 0, 40, ""));
  EXPECT_TRUE(TextAt(first, "text at 41", 41, 12, ""));
  EXPECT_TRUE(TextAt(first, "date", 54, 8, "08/18/89"));
  EXPECT_TRUE(WordAt(first, "word at 63", 63, 1));
  EXPECT_TRUE(ZeroAt(first, "bytes 65-117", 65, 53));

  const Bytes second = BytesOf(BuildDefaultGfiles(1, "08/18/89"));
  EXPECT_TRUE(TextAt(second, "SectionName", 0, 40, "Miscellaneous"));
  EXPECT_TRUE(BytesAt(second, "text at 41", 41, {6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(TextAt(second, "date", 54, 8, "08/18/89"));
  EXPECT_TRUE(WordAt(second, "DayNumber", 63, 1690));
  EXPECT_TRUE(ZeroAt(second, "bytes 65-117", 65, 53));
  // Two-digit years of this century read as 1900-1984: day 0.
  EXPECT_TRUE(WordAt(BytesOf(BuildDefaultGfiles(1, "03/05/24")), "DayNumber 2024", 63, 0));
}

TEST(DefaultLists, VoteQuestionEndsWithChoiceNine) {
  const Bytes bytes = BytesOf(BuildDefaultVoteQuestion());
  ASSERT_EQ(bytes.size(), 712u);
  EXPECT_TRUE(TextAt(bytes, "QuestionText", 0, 79, "<< No Question >>"));
  EXPECT_TRUE(WordAt(bytes, "word at 80", 80, 0));
  for (int k = 0; k < 10; ++k) {
    const std::string text = k == 0 ? "No Comment" : "Selection " + std::to_string(k);
    EXPECT_TRUE(TextAt(bytes, "choice " + std::to_string(k), 82 + 63 * k, 60, text));
    EXPECT_TRUE(WordAt(bytes, "count " + std::to_string(k), 143 + 63 * k, 0));
  }
}

TEST(DefaultLists, ShortMessageAndSgnode) {
  const Bytes message = BytesOf(BuildDefaultShortMessage("08/18/93", "14:05:09"));
  EXPECT_TRUE(TextAt(message, "MessageText", 0, 160, "System initialized on 08/18/93 at 14:05:09."));
  EXPECT_EQ(message[0], 43);
  EXPECT_TRUE(WordAt(message, "word at 161", 161, 1));
  EXPECT_TRUE(BytesAt(BytesOf(BuildDefaultSgnode()), "SgnodeRecord", 0, {1, 0, 1}));
}

}  // namespace
}  // namespace qs
