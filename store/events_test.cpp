#include "store/events.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultEvents, ThePackAndTheNightlyBatch) {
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
    const std::string bytes = BytesOf(BuildDefaultEvent(event.index));
    EXPECT_TRUE(BytesAt(bytes, "bytes 0-4", 0, {event.first, 0, 0, 0, 0}));
    EXPECT_TRUE(TextAt(bytes, "EventName", 5, 30, event.name));
    EXPECT_TRUE(BytesAt(bytes, "EventKind", 36, {static_cast<uint8_t>(event.kind)}));
    EXPECT_TRUE(TextAt(bytes, "BatchFile", 37, 20, event.batch));
    EXPECT_TRUE(WordAt(bytes, "word at 58", 58, event.word58));
    EXPECT_TRUE(WordAt(bytes, "StartMinute", 60, event.start));
    EXPECT_TRUE(BytesAt(bytes, "bytes 62-66", 62, {1, 1, 0, 0x7F, 0}));
  }
}

}  // namespace
}  // namespace qs
