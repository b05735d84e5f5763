#include "store/network.h"

#include <gtest/gtest.h>

#include <string>

#include "store/defaultboards.h"
#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

TEST(DefaultNetwork, FieldsOfTheTable) {
  const std::string bytes = BytesOf(BuildDefaultNetwork("Quarnell BBS", "000-000-0000"));
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_TRUE(ZeroAt(bytes, "NetAddress", 0, 8));
  EXPECT_TRUE(TextAt(bytes, "OriginLine", 8, 50, "Quarnell BBS (000-000-0000)"));
  EXPECT_TRUE(BytesAt(bytes, "BoardNetBytes", 59, {1, 3, 9, 5}));
  EXPECT_TRUE(BytesAt(bytes, "NetFlags", 63, {1, 1, 0, 1, 1, 1, 1}));
  EXPECT_TRUE(TextAt(bytes, "NetText1", 70, 40, " "));
  EXPECT_TRUE(TextAt(bytes, "NetText2", 111, 40, " "));
  EXPECT_TRUE(ZeroAt(bytes, "the zero tail", 152, 1896));
}

TEST(DefaultNetwork, LongSystemNameFillsTheOriginLineAlone) {
  const std::string name(80, 'N');
  const std::string bytes = BytesOf(BuildDefaultNetwork(name, "000-000-0000"));
  EXPECT_TRUE(TextAt(bytes, "OriginLine", 8, 50, std::string(50, 'N')));
  EXPECT_TRUE(BytesAt(bytes, "BoardNetBytes", 59, {1, 3, 9, 5}));
}

TEST(DefaultModem, FieldsOfTheTable) {
  const std::string bytes = BytesOf(BuildDefaultModem());
  ASSERT_EQ(bytes.size(), 242u);
  EXPECT_TRUE(WordAt(bytes, "Speed1", 0, 1200));
  EXPECT_TRUE(BytesAt(bytes, "ModemFlag1", 2, {1}));
  EXPECT_TRUE(TextAt(bytes, "InitCommand", 3, 80, "ATH0Q0V0E0M0X1S0=0S2=43S10=40&C1"));
  EXPECT_TRUE(TextAt(bytes, "AnswerCommand", 84, 40, "ATA"));
  EXPECT_TRUE(TextAt(bytes, "HangupCommand", 125, 40, "~~~+++~~~ATH0"));
  EXPECT_TRUE(TextAt(bytes, "OffHookCommand", 166, 40, "ATH1M0"));
  EXPECT_TRUE(WordAt(bytes, "ModemValue", 207, 30));
  EXPECT_TRUE(WordAt(bytes, "Speed2", 209, 9600));
  EXPECT_TRUE(BytesAt(bytes, "ModemFlag2", 211, {0}));
  EXPECT_TRUE(BytesAt(bytes, "ModemCodes", 212, {3, 0, 6, 0, 7, 0}));
  EXPECT_TRUE(BytesAt(bytes, "ResultCodeTable", 218,
                      {0x01, 0x00, 0x05, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x0F, 0x00, 0x10, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00}));
}

TEST(DefaultBoard, FieldsOfTheTableWithTheNetworkCopied) {
  NetworkRecord network = BuildDefaultNetwork("Quarnell BBS", "000-000-0000");
  const std::string bytes = BytesOf(BuildDefaultBoard(network));
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_TRUE(TextAt(bytes, "BoardTitle", 0, 40, "General Messages"));
  EXPECT_TRUE(TextAt(bytes, "BaseName", 41, 8, "GENERAL"));
  EXPECT_TRUE(ZeroAt(bytes, "bytes 50-53", 50, 4));
  EXPECT_TRUE(TextAt(bytes, "text at 54", 54, 40, ""));
  EXPECT_TRUE(TextAt(bytes, "text at 95", 95, 20, ""));
  EXPECT_TRUE(TextAt(bytes, "text at 116", 116, 20, "vv"));
  EXPECT_TRUE(TextAt(bytes, "text at 137", 137, 20, "%"));
  EXPECT_TRUE(WordAt(bytes, "MaxMessages", 158, 50));
  EXPECT_TRUE(ZeroAt(bytes, "bytes 160-181", 160, 22));
  EXPECT_TRUE(BytesAt(bytes, "set at 182", 182, {96, 15}));
  EXPECT_TRUE(BytesAt(bytes, "words at 184", 184, {0, 0, 0, 0, 1, 0}));
  EXPECT_TRUE(TextAt(bytes, "OriginLine", 190, 50, "Quarnell BBS (000-000-0000)"));
  EXPECT_TRUE(BytesAt(bytes, "bytes at 241", 241, {1, 3, 9, 5}));
  EXPECT_TRUE(ZeroAt(bytes, "bytes 245-255", 245, 11));

  // The board copies what the network record holds, not a second default.
  network.OriginLine = "Elsewhere";
  network.BoardNetBytes[0] = 7;
  const std::string copied = BytesOf(BuildDefaultBoard(network));
  EXPECT_TRUE(TextAt(copied, "OriginLine", 190, 50, "Elsewhere"));
  EXPECT_TRUE(BytesAt(copied, "bytes at 241", 241, {7, 3, 9, 5}));
}

}  // namespace
}  // namespace qs
