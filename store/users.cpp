#include "store/users.h"

#include <cstring>

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

UserRecord BuildDefaultSysop(std::string_view sysop_password) {
  static constexpr uint8_t kMono[10] = {15, 7, 7, 15, 15, 15, 112, 7, 143, 7};
  static constexpr uint8_t kColour[10] = {15, 7, 1, 11, 9, 14, 31, 4, 140, 10};
  static constexpr int kFlags[] = {11, 13, 14, 15, 16, 18, 20, 21, 22, 23};

  UserRecord u = qc::ZeroRecord<UserRecord>();
  u.UserName = "SYSOP";
  u.RealName = "System Operator";
  u.Password = sysop_password;
  u.PhoneNumber = "000-000-0000";
  u.DateA = "00/00/00";
  u.DateB = qc::TodayDateText();
  u.DateC = qc::TodayDateText();
  u.ComputerType = "IBM Compatible";
  u.UserNote = "Note about user.";
  for (int flag : kFlags) u.UserFlags.insert(flag);
  u.BlockD[736 - 383] = 'M';
  u.TimeToday.set(600);
  u.BlockE[774 - 763] = 80;
  u.BlockE[775 - 763] = 20;
  u.SecurityLevel = 255;
  u.SecondLevel = 255;
  std::memcpy(u.MonoAttributes, kMono, sizeof kMono);
  std::memcpy(u.ColourAttributes, kColour, sizeof kColour);
  u.BlockG[0] = 1;                                 // offset 800
  std::memset(u.BlockG + (810 - 800), 0xFF, 5);    // offsets 810..814
  std::memset(u.BlockH, 0xFF, 4);                  // offsets 819..822: two 16-bit -1
  u.BlockH[835 - 819] = 2;
  u.BlockH[836 - 819] = 1;
  u.TerminalVariant = 1;
  return u;
}

NameIndexEntry BuildDefaultNameEntry() {
  NameIndexEntry entry = qc::ZeroRecord<NameIndexEntry>();
  entry.UserName = "SYSOP";
  entry.UserNumber.set(1);
  return entry;
}

void WriteDefaultUsers(std::string_view sysop_password) {
  const UserRecord sysop = BuildDefaultSysop(sysop_password);
  WriteWholeFile(kUsersFile, sysop, sysop);
}

void WriteDefaultNames() {
  const NameIndexEntry entry = BuildDefaultNameEntry();
  WriteWholeFile(kNamesFile, entry, entry);
}

}  // namespace qs
