#include "store/prompttable.h"

#include <string>

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {
namespace {

// The byte form of a colour code: 3, then the code number.
std::string Colour(char code) { return std::string{'\x03', code}; }

// Fills a run of prompt slots in order; a list of another length than the
// run does not compile.
template <size_t N>
void StorePrompts(qc::ShortString<80> (&slots)[N], const std::string (&texts)[N]) {
  for (size_t i = 0; i < N; ++i) slots[i] = texts[i];
}

}  // namespace

PromptTableRecord BuildDefaultPromptTable(std::string_view sysop_name) {
  auto record = qc::ZeroRecord<PromptTableRecord>();
  const std::string sysop(sysop_name);

  const std::string first[4] = {
      "ANSI Detection Phase",
      "Enter your NAME or USER NUMBER",
      "* NEW USERS, enter \"NEW\" *",
      "Logon : ",
  };
  StorePrompts(record.Prompts1To4, first);
  record.LogonHotKey = 'X';

  const std::string middle[12] = {
      "^3The SysOp is probably around!",
      "^3The SysOp is NOT here, or doesn't want to chat",
      "@M^3The SysOp brings you into chat!",
      "^3The SysOp returns you to the BBS....@M",
      "^3{-^9Please Wait^3-}",
      "(* pause *)",
      "Enter message now.  You have ^3@X^1 lines maximum.",
      "Enter ^3/S^1 to save.  ^3/?^1 for a list of commands.",
      "^7[^5@Y ^7- ^5@W msgs^7]  ^4NewScan began.@M",
      "^7[^5@Y ^7- ^5@W msgs^7]  ^4NewScan complete.@M",
      "^3[^1@Y^3]@M^5[@U] ^4Read (1-@W,<CR>,?=help) : ",
      "^5AutoMessage by: ",
  };
  StorePrompts(record.Prompts6To17, middle);
  record.SeparatorChar = '-';

  const std::string last[24] = {
      Colour(5) + ">> " + sysop + " has shelled to DOS, please wait ...",
      Colour(5) + ">> Thank you for waiting",
      Colour(0) + "Paging " + sysop + " for chat, please wait.....",
      Colour(7) + " >>" + Colour(5) + "<" + Colour(8) + "*" + Colour(5) + ">" + Colour(7) + "<<",
      "Enter \"GUEST\" as your user name to be a guest user on the system.",
      Colour(5) + "That name is" + Colour(8) + " NOT" + Colour(5) + " found in the user list.",
      Colour(4) + "Enter Bulletin Selection (XX,?,Q=Quit) : ",
      Colour(3) + "Text quoted from ---->> ",
      "List files - P to Pause",
      "Search for new files -",
      "Search all directories for a file mask -",
      "Search descriptions and filenames for keyword -",
      "Enter the string to search for:",
      "Download - You have @P file points.",
      "Upload - @Kk free on this drive",
      "View archive interior files -@MP to Pause, N for Next file",
      Colour(8) + "Access denied: " + Colour(5) + "Insufficient file points to download.",
      Colour(8) + "Access denied: " + Colour(5) + "Your upload/download ratio is out of balance:",
      "^7[^5 @D ^7]  ^4NewScan began.@M",
      "^7[^5 @D ^7]  ^4NewScan complete.@M",
      "P to Pause, N for next directory",
      "[Enter]=All files",
      Colour(4) + "File mask: ",
      "File added to batch queue.",
  };
  StorePrompts(record.Prompts19To42, last);

  record.YesText = "Yup.";
  record.NoText = "Nope.";
  record.MultitaskingNotice = ">>> System Under Multi-tasking environment <<<";
  record.WaitingText = "Waiting for next caller";
  return record;
}

void WriteDefaultPromptTable(std::string_view sysop_name) {
  WriteWholeFile(kPromptTableFile, BuildDefaultPromptTable(sysop_name));
}

}  // namespace qs
