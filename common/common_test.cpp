#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/bitsets.h"
#include "common/datetext.h"
#include "common/le.h"
#include "common/multitasker.h"
#include "common/shortstring.h"
#include "common/text.h"
#include "tests/support/records.h"

namespace qc {
namespace {

using qt::BytesOf;
using qt::Raw;

TEST(LittleEndian, FieldsStoreLowByteFirstAndSignExtend) {
  LeI16 minus_one{};
  minus_one.set(-1);
  EXPECT_EQ(BytesOf(minus_one), Raw({0xFF, 0xFF}));
  EXPECT_EQ(minus_one.get(), -1);
  LeU32 big{};
  big.set(0x12345678u);
  EXPECT_EQ(BytesOf(big), Raw({0x78, 0x56, 0x34, 0x12}));
  LeI32 negative{};
  negative.set(-2);
  EXPECT_EQ(negative.get(), -2);
  LeU16 word{};
  word.set(6000);
  EXPECT_EQ(BytesOf(word), Raw({0x70, 0x17}));
}

TEST(ShortStringField, CutsAtCapacityAndZeroesBehindTheText) {
  ShortString<8> field{};
  field = "08/18/1989";
  EXPECT_EQ(field.length, 8);
  EXPECT_EQ(field.str(), "08/18/19");
  field = "ab";
  EXPECT_EQ(BytesOf(field), Raw({2, 'a', 'b', 0, 0, 0, 0, 0, 0}));
  field.length = 200;  // corrupt length byte: never read past the field
  EXPECT_EQ(field.str().size(), 8u);
}

TEST(BitSets, ByteImagesOfTheRecordDefaults) {
  FlagSet user_flags{};
  for (int flag : {11, 13, 14, 15, 16, 18, 20, 21, 22, 23}) user_flags.insert(flag);
  EXPECT_EQ(BytesOf(user_flags), Raw({0x00, 0xE8, 0xF5}));
  FlagSet block_flags{};
  block_flags.insert(5);
  block_flags.insert(8);
  EXPECT_EQ(BytesOf(block_flags), Raw({0x20, 0x01, 0x00}));
  EXPECT_TRUE(block_flags.contains(8));
  EXPECT_FALSE(block_flags.contains(24));

  LetterSet letters{};
  letters.insert('A');  // code 65: bit 1 of byte 0
  letters.insert('Z');  // code 90: bit 2 of byte 3
  EXPECT_EQ(BytesOf(letters), Raw({0x02, 0x00, 0x00, 0x04}));
  EXPECT_FALSE(letters.contains('a'));

  WordSet board_set{};
  for (int e : {5, 6, 8, 9, 10, 11}) board_set.insert(e);
  EXPECT_EQ(BytesOf(board_set), Raw({96, 15}));
}

TEST(DateTexts, TwoDigitRuleAndTheCenturies) {
  EXPECT_EQ(TwoDigits("124"), "24");
  EXPECT_EQ(TwoDigits("7"), "07");
  EXPECT_EQ(TwoDigits(""), "");
  EXPECT_EQ(TwoDigits("12"), "12");
  struct Case {
    int year, month, day;
    const char* text;
  } cases[] = {{1993, 7, 5, "07/05/93"}, {2000, 1, 1, "01/01/00"}, {2024, 12, 31, "12/31/24"}};
  for (const Case& c : cases) {
    std::tm when{};
    when.tm_year = c.year - 1900;
    when.tm_mon = c.month - 1;
    when.tm_mday = c.day;
    EXPECT_EQ(DateTextOf(when), c.text);
  }
  std::tm morning{};
  morning.tm_hour = 9;
  morning.tm_min = 5;
  morning.tm_sec = 3;
  EXPECT_EQ(TimeTextOf(morning), "09:05:03");
}

TEST(TextRoutines, NumbersCaseAndBlanks) {
  EXPECT_EQ(NumberText(-5), "-5");
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(RemoveBlanks(" s1 op .log"), "s1op.log");
}

class RecordingMultitasker : public MultitaskerBackend {
 public:
  bool present = true;
  int begins = 0, ends = 0;
  bool PresenceCheck() override { return present; }
  void BeginRegion() override { ++begins; }
  void EndRegion() override { ++ends; }
};

TEST(Multitasker, RegionsDoNotNestAndAbsentMakesNoCalls) {
  RecordingMultitasker recorder;
  SetMultitaskerBackend(&recorder);
  ASSERT_TRUE(DetectMultitasker());
  BeginCritical();
  BeginCritical();
  EXPECT_TRUE(InCritical());
  EndCritical();
  EndCritical();
  EXPECT_EQ(recorder.begins, 1);
  EXPECT_EQ(recorder.ends, 1);
  EXPECT_FALSE(InCritical());

  recorder.present = false;
  EXPECT_FALSE(DetectMultitasker());
  { CriticalRegion region; }
  EXPECT_EQ(recorder.begins, 1);
  EXPECT_EQ(recorder.ends, 1);
  SetMultitaskerBackend(nullptr);
  EXPECT_FALSE(DetectMultitasker());  // the host has no multitasker
}

}  // namespace
}  // namespace qc
