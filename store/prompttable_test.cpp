#include "store/prompttable.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fieldchecks.h"

namespace qs {
namespace {

using namespace qt;

std::string C(char code) { return std::string{'\x03', code}; }

TEST(DefaultPromptTable, EveryRowAtItsOffset) {
  const std::string bytes = BytesOf(BuildDefaultPromptTable("System Operator"));
  ASSERT_EQ(bytes.size(), 3371u);
  struct Row {
    int number;
    size_t offset;
    size_t capacity;
    std::string text;
  };
  const Row rows[] = {
      {1, 0, 80, "ANSI Detection Phase"},
      {2, 81, 80, "Enter your NAME or USER NUMBER"},
      {3, 162, 80, "* NEW USERS, enter \"NEW\" *"},
      {4, 243, 80, "Logon : "},
      {6, 325, 80, "^3The SysOp is probably around!"},
      {7, 406, 80, "^3The SysOp is NOT here, or doesn't want to chat"},
      {8, 487, 80, "@M^3The SysOp brings you into chat!"},
      {9, 568, 80, "^3The SysOp returns you to the BBS....@M"},
      {10, 649, 80, "^3{-^9Please Wait^3-}"},
      {11, 730, 80, "(* pause *)"},
      {12, 811, 80, "Enter message now.  You have ^3@X^1 lines maximum."},
      {13, 892, 80, "Enter ^3/S^1 to save.  ^3/?^1 for a list of commands."},
      {14, 973, 80, "^7[^5@Y ^7- ^5@W msgs^7]  ^4NewScan began.@M"},
      {15, 1054, 80, "^7[^5@Y ^7- ^5@W msgs^7]  ^4NewScan complete.@M"},
      {16, 1135, 80, "^3[^1@Y^3]@M^5[@U] ^4Read (1-@W,<CR>,?=help) : "},
      {17, 1216, 80, "^5AutoMessage by: "},
      {19, 1298, 80, C(5) + ">> System Operator has shelled to DOS, please wait ..."},
      {20, 1379, 80, C(5) + ">> Thank you for waiting"},
      {21, 1460, 80, C(0) + "Paging System Operator for chat, please wait....."},
      {22, 1541, 80, C(7) + " >>" + C(5) + "<" + C(8) + "*" + C(5) + ">" + C(7) + "<<"},
      {23, 1622, 80, "Enter \"GUEST\" as your user name to be a guest user on the system."},
      {24, 1703, 80, C(5) + "That name is" + C(8) + " NOT" + C(5) + " found in the user list."},
      {25, 1784, 80, C(4) + "Enter Bulletin Selection (XX,?,Q=Quit) : "},
      {26, 1865, 80, C(3) + "Text quoted from ---->> "},
      {27, 1946, 80, "List files - P to Pause"},
      {28, 2027, 80, "Search for new files -"},
      {29, 2108, 80, "Search all directories for a file mask -"},
      {30, 2189, 80, "Search descriptions and filenames for keyword -"},
      {31, 2270, 80, "Enter the string to search for:"},
      {32, 2351, 80, "Download - You have @P file points."},
      {33, 2432, 80, "Upload - @Kk free on this drive"},
      {34, 2513, 80, "View archive interior files -@MP to Pause, N for Next file"},
      {35, 2594, 80, C(8) + "Access denied: " + C(5) + "Insufficient file points to download."},
      {36, 2675, 80, C(8) + "Access denied: " + C(5) + "Your upload/download ratio is out of balance:"},
      {37, 2756, 80, "^7[^5 @D ^7]  ^4NewScan began.@M"},
      {38, 2837, 80, "^7[^5 @D ^7]  ^4NewScan complete.@M"},
      {39, 2918, 80, "P to Pause, N for next directory"},
      {40, 2999, 80, "[Enter]=All files"},
      {41, 3080, 80, C(4) + "File mask: "},
      {42, 3161, 80, "File added to batch queue."},
      {43, 3242, 10, "Yup."},
      {44, 3253, 10, "Nope."},
      {45, 3264, 80, ">>> System Under Multi-tasking environment <<<"},
      {46, 3345, 25, "Waiting for next caller"},
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(TextAt(bytes, "row " + std::to_string(row.number), row.offset, row.capacity, row.text));
  }
  EXPECT_TRUE(BytesAt(bytes, "row 5", 324, {'X'}));
  EXPECT_TRUE(BytesAt(bytes, "row 18", 1297, {'-'}));
  EXPECT_EQ(bytes[1541], 18) << "row 22 length";
  EXPECT_EQ(bytes[1703], 46) << "row 24 length";
}

TEST(DefaultPromptTable, LongestSysopNameFitsUncut) {
  const std::string sysop(30, 'S');
  const std::string bytes = BytesOf(BuildDefaultPromptTable(sysop));
  EXPECT_TRUE(TextAt(bytes, "row 19", 1298, 80, C(5) + ">> " + sysop + " has shelled to DOS, please wait ..."));
  EXPECT_EQ(bytes[1298], 71);
  EXPECT_TRUE(TextAt(bytes, "row 21", 1460, 80, C(0) + "Paging " + sysop + " for chat, please wait....."));
  EXPECT_EQ(bytes[1460], 66);
}

}  // namespace
}  // namespace qs
