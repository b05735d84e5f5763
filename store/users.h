#pragma once
// The user file USER.LST (one 893-byte record per user, record 0 is no user)
// and the name index NAMES.LST. The board is their main reader and writer;
// the maintenance run changes three per-day fields and nothing else.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bitsets.h"
#include "common/datetext.h"
#include "common/le.h"
#include "common/shortstring.h"

namespace qs {

// The files' names in GFILES, as they are written and opened.
inline constexpr char kUsersFile[] = "user.lst";
inline constexpr char kNamesFile[] = "names.lst";
// The callers log, which every rollover starts afresh.
inline constexpr char kCallersLogFile[] = "user.log";

struct UserRecord {
  qc::ShortString<36> UserName;
  qc::ShortString<36> RealName;
  qc::ShortString<20> Password;
  qc::ShortString<12> PhoneNumber;
  qc::DateText DateA;  // "00/00/00" for a new user
  qc::DateText DateB;  // the install date
  uint8_t BlockA[2];
  qc::DateText DateC;  // the install date
  uint8_t BlockB[2];
  qc::ShortString<30> TextA;
  qc::ShortString<30> TextB;
  qc::ShortString<10> TextC;
  qc::ShortString<30> ComputerType;
  qc::ShortString<40> TextD;
  qc::ShortString<40> TextE;
  qc::ShortString<39> UserNote;
  uint8_t BlockC[11];
  qc::FlagSet UserFlags;
  qc::LetterSet LetterFlags;
  uint8_t BlockD[378];
  qc::LeI16 TimeToday;
  uint8_t BlockE[13];
  uint8_t DayCounterA;
  uint8_t BlockF[1];
  uint8_t SecurityLevel;
  uint8_t SecondLevel;
  uint8_t MonoAttributes[10];
  uint8_t ColourAttributes[10];
  uint8_t BlockG[17];
  qc::LeI16 DayCounterB;
  uint8_t BlockH[19];
  uint8_t TerminalVariant;  // 2: AVATAR colours with red and blue exchanged
  uint8_t BlockI[54];
};
static_assert(sizeof(UserRecord) == 893);
static_assert(offsetof(UserRecord, UserName) == 0);
static_assert(offsetof(UserRecord, RealName) == 37);
static_assert(offsetof(UserRecord, Password) == 74);
static_assert(offsetof(UserRecord, PhoneNumber) == 95);
static_assert(offsetof(UserRecord, DateA) == 108);
static_assert(offsetof(UserRecord, DateB) == 117);
static_assert(offsetof(UserRecord, BlockA) == 126);
static_assert(offsetof(UserRecord, DateC) == 128);
static_assert(offsetof(UserRecord, BlockB) == 137);
static_assert(offsetof(UserRecord, TextA) == 139);
static_assert(offsetof(UserRecord, TextB) == 170);
static_assert(offsetof(UserRecord, TextC) == 201);
static_assert(offsetof(UserRecord, ComputerType) == 212);
static_assert(offsetof(UserRecord, TextD) == 243);
static_assert(offsetof(UserRecord, TextE) == 284);
static_assert(offsetof(UserRecord, UserNote) == 325);
static_assert(offsetof(UserRecord, BlockC) == 365);
static_assert(offsetof(UserRecord, UserFlags) == 376);
static_assert(offsetof(UserRecord, LetterFlags) == 379);
static_assert(offsetof(UserRecord, BlockD) == 383);
static_assert(offsetof(UserRecord, TimeToday) == 761);
static_assert(offsetof(UserRecord, BlockE) == 763);
static_assert(offsetof(UserRecord, DayCounterA) == 776);
static_assert(offsetof(UserRecord, BlockF) == 777);
static_assert(offsetof(UserRecord, SecurityLevel) == 778);
static_assert(offsetof(UserRecord, SecondLevel) == 779);
static_assert(offsetof(UserRecord, MonoAttributes) == 780);
static_assert(offsetof(UserRecord, ColourAttributes) == 790);
static_assert(offsetof(UserRecord, BlockG) == 800);
static_assert(offsetof(UserRecord, DayCounterB) == 817);
static_assert(offsetof(UserRecord, BlockH) == 819);
static_assert(offsetof(UserRecord, TerminalVariant) == 838);
static_assert(offsetof(UserRecord, BlockI) == 839);

// The user flags that steer the terminal output.
inline constexpr int kFlagAvatar = 12;
inline constexpr int kFlagAnsi = 15;
inline constexpr int kFlagColour = 16;

struct NameIndexEntry {
  qc::ShortString<36> UserName;
  qc::LeI16 UserNumber;
};
static_assert(sizeof(NameIndexEntry) == 39);
static_assert(offsetof(NameIndexEntry, UserName) == 0);
static_assert(offsetof(NameIndexEntry, UserNumber) == 37);

// The sysop's record of a fresh installation, dated today.
UserRecord BuildDefaultSysop(std::string_view sysop_password);
NameIndexEntry BuildDefaultNameEntry();

// Write "user.lst" / "names.lst" in the current directory (replacing whole), each
// holding its record twice: record 0 is a copy, record 1 the sysop.
void WriteDefaultUsers(std::string_view sysop_password);
void WriteDefaultNames();

}  // namespace qs
