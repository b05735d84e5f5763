#pragma once
// The system record STATUS.DAT: one record of 5746 bytes in the board's home
// directory, shared by every node. The maintenance run owns only LastRunDate
// and TodayStats; every other byte is carried through as read.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "common/datetext.h"
#include "common/le.h"
#include "common/shortstring.h"
#include "platform/dosfile.h"
#include "store/dayhistory.h"

namespace qs {

// The file's name in the board's home directory, as it is written and opened.
inline constexpr char kStatusFile[] = "status.dat";

using AccessText = qc::ShortString<20>;
using PathText = qc::ShortString<79>;

struct ArchiverEntry {
  uint8_t EntryFlag;
  qc::ShortString<3> Extension;
  qc::ShortString<25> ViewCommand;
  qc::ShortString<25> AddCommand;
  qc::ShortString<25> ExtractCommand;
  qc::ShortString<25> TestCommand;
  qc::ShortString<25> ExtraCommand;
  qc::LeI16 EntryValue;
};
static_assert(sizeof(ArchiverEntry) == 137);
static_assert(offsetof(ArchiverEntry, EntryFlag) == 0);
static_assert(offsetof(ArchiverEntry, Extension) == 1);
static_assert(offsetof(ArchiverEntry, ViewCommand) == 5);
static_assert(offsetof(ArchiverEntry, AddCommand) == 31);
static_assert(offsetof(ArchiverEntry, ExtractCommand) == 57);
static_assert(offsetof(ArchiverEntry, TestCommand) == 83);
static_assert(offsetof(ArchiverEntry, ExtraCommand) == 109);
static_assert(offsetof(ArchiverEntry, EntryValue) == 135);

struct StatusRecord {
  PathText GfilesPath;
  PathText AfilesPath;
  PathText MenusPath;
  PathText TrapPath;
  PathText MsgsPath;
  PathText TfilesPath;
  PathText TempPath;
  PathText QueuePath;
  qc::ShortString<80> SystemName;
  qc::ShortString<12> SystemPhone;
  qc::ShortString<30> SysopName;
  uint8_t BlockA[12];
  qc::ShortString<20> SystemPassword1;
  qc::ShortString<20> SystemPassword2;
  qc::ShortString<20> SystemPassword3;
  uint8_t BlockB[12];
  qc::DateText SystemDate;
  uint8_t SpareA[24];
  AccessText AccessTexts[18];
  uint8_t SpareB[100];
  uint8_t BlockC[16];
  uint8_t SysopLogCount;
  uint8_t BlockD[3];
  uint8_t SpareC[18];
  uint8_t BlockE[31];
  uint8_t SpareD[16];
  ArchiverEntry Archivers[8];
  qc::ShortString<80> InfoLines[3];
  uint8_t BlockF[7];
  qc::ShortString<10> DeviceName;
  uint8_t BlockG[6];
  uint8_t SpareE[30];
  uint8_t BlockH[20];
  qc::ShortString<8> MenuName;
  qc::ShortString<12> NameField1;
  qc::ShortString<12> NameField2;
  qc::ShortString<8> BulletinName;
  uint8_t SpareF[15];
  qc::LeU16 DailyMinutesByLevel[256];
  qc::LeU16 LevelTable2[256];
  qc::LeU16 LevelTable3[256];
  qc::LeU16 LevelTable4[256];
  qc::LeU16 LevelTable5[256];
  qc::DateText LastRunDate;
  uint8_t BlockI[8];
  DayStatsRecord TodayStats;
  uint8_t BlockJ[5];
  PathText SwapPath;
  uint8_t SpareG[119];
};
static_assert(sizeof(StatusRecord) == 5746);
static_assert(offsetof(StatusRecord, GfilesPath) == 0);
static_assert(offsetof(StatusRecord, AfilesPath) == 80);
static_assert(offsetof(StatusRecord, MenusPath) == 160);
static_assert(offsetof(StatusRecord, TrapPath) == 240);
static_assert(offsetof(StatusRecord, MsgsPath) == 320);
static_assert(offsetof(StatusRecord, TfilesPath) == 400);
static_assert(offsetof(StatusRecord, TempPath) == 480);
static_assert(offsetof(StatusRecord, QueuePath) == 560);
static_assert(offsetof(StatusRecord, SystemName) == 640);
static_assert(offsetof(StatusRecord, SystemPhone) == 721);
static_assert(offsetof(StatusRecord, SysopName) == 734);
static_assert(offsetof(StatusRecord, BlockA) == 765);
static_assert(offsetof(StatusRecord, SystemPassword1) == 777);
static_assert(offsetof(StatusRecord, SystemPassword2) == 798);
static_assert(offsetof(StatusRecord, SystemPassword3) == 819);
static_assert(offsetof(StatusRecord, BlockB) == 840);
static_assert(offsetof(StatusRecord, SystemDate) == 852);
static_assert(offsetof(StatusRecord, SpareA) == 861);
static_assert(offsetof(StatusRecord, AccessTexts) == 885);
static_assert(offsetof(StatusRecord, SpareB) == 1263);
static_assert(offsetof(StatusRecord, BlockC) == 1363);
static_assert(offsetof(StatusRecord, SysopLogCount) == 1379);
static_assert(offsetof(StatusRecord, BlockD) == 1380);
static_assert(offsetof(StatusRecord, SpareC) == 1383);
static_assert(offsetof(StatusRecord, BlockE) == 1401);
static_assert(offsetof(StatusRecord, SpareD) == 1432);
static_assert(offsetof(StatusRecord, Archivers) == 1448);
static_assert(offsetof(StatusRecord, InfoLines) == 2544);
static_assert(offsetof(StatusRecord, BlockF) == 2787);
static_assert(offsetof(StatusRecord, DeviceName) == 2794);
static_assert(offsetof(StatusRecord, BlockG) == 2805);
static_assert(offsetof(StatusRecord, SpareE) == 2811);
static_assert(offsetof(StatusRecord, BlockH) == 2841);
static_assert(offsetof(StatusRecord, MenuName) == 2861);
static_assert(offsetof(StatusRecord, NameField1) == 2870);
static_assert(offsetof(StatusRecord, NameField2) == 2883);
static_assert(offsetof(StatusRecord, BulletinName) == 2896);
static_assert(offsetof(StatusRecord, SpareF) == 2905);
static_assert(offsetof(StatusRecord, DailyMinutesByLevel) == 2920);
static_assert(offsetof(StatusRecord, LevelTable2) == 3432);
static_assert(offsetof(StatusRecord, LevelTable3) == 3944);
static_assert(offsetof(StatusRecord, LevelTable4) == 4456);
static_assert(offsetof(StatusRecord, LevelTable5) == 4968);
static_assert(offsetof(StatusRecord, LastRunDate) == 5480);
static_assert(offsetof(StatusRecord, BlockI) == 5489);
static_assert(offsetof(StatusRecord, TodayStats) == 5497);
static_assert(offsetof(StatusRecord, BlockJ) == 5542);
static_assert(offsetof(StatusRecord, SwapPath) == 5547);
static_assert(offsetof(StatusRecord, SpareG) == 5627);

// The nine working directories of an installation, normalised (each ends in
// one backslash).
struct InstallPathSet {
  std::string gfiles, msgs, menus, tfiles, afiles, trap, temp, swap, queue;
};

// One of the nine directories that the system record names.
struct StatusDirectory {
  const char* name;                      // the field's name, as reports spell it ("GfilesPath")
  PathText StatusRecord::*field;
  size_t offset;                         // of the field in the record
  std::string InstallPathSet::*install;  // where an installation gives it
  const char* holds;                     // what the board keeps there
};

// The nine directories, in the order of the record.
inline constexpr StatusDirectory kStatusDirectories[] = {
    {"GfilesPath", &StatusRecord::GfilesPath, offsetof(StatusRecord, GfilesPath), &InstallPathSet::gfiles,
     "data files and miscellaneous text files"},
    {"AfilesPath", &StatusRecord::AfilesPath, offsetof(StatusRecord, AfilesPath), &InstallPathSet::afiles,
     "menu help files, ANSI displays, colour files"},
    {"MenusPath", &StatusRecord::MenusPath, offsetof(StatusRecord, MenusPath), &InstallPathSet::menus,
     "menu files"},
    {"TrapPath", &StatusRecord::TrapPath, offsetof(StatusRecord, TrapPath), &InstallPathSet::trap,
     "user audit traps, chat conversations, sysop logs"},
    {"MsgsPath", &StatusRecord::MsgsPath, offsetof(StatusRecord, MsgsPath), &InstallPathSet::msgs,
     "private and public message bases"},
    {"TfilesPath", &StatusRecord::TfilesPath, offsetof(StatusRecord, TfilesPath), &InstallPathSet::tfiles,
     "text-file section"},
    {"TempPath", &StatusRecord::TempPath, offsetof(StatusRecord, TempPath), &InstallPathSet::temp,
     "archive conversion, batch uploads, the node directories"},
    {"QueuePath", &StatusRecord::QueuePath, offsetof(StatusRecord, QueuePath), &InstallPathSet::queue,
     "inter-node messages (chats, pages)"},
    {"SwapPath", &StatusRecord::SwapPath, offsetof(StatusRecord, SwapPath), &InstallPathSet::swap,
     "the swap shell's memory image"},
};
static_assert(std::size(kStatusDirectories) == 9);

// The record that a fresh installation writes, dated today.
StatusRecord BuildDefaultStatus(const InstallPathSet& paths, std::string_view password1,
                                std::string_view password3);
// Writes "status.dat" in the current directory with that record, replacing an
// earlier one whole (see store/wholefile.h).
void WriteDefaultStatus(const InstallPathSet& paths, std::string_view password1, std::string_view password3);

// The record a night writes back while nodes may have changed the file since
// the night read it: `ours` (the night's record, made from `as_read`) with
// every change that nodes made meanwhile, as `now` holds them. What nodes
// counted into TodayStats since the night read the record is added to the
// night's counters (onto the new day where the night closed the old one);
// every other byte that the night left as it read it takes the value in `now`.
StatusRecord KeepNodeChanges(const StatusRecord& as_read, const StatusRecord& now, const StatusRecord& ours);

// Opens "status.dat" in the current directory for reading. When it cannot,
// `refused` gets the one line with which a read-only program that starts from
// it stops (where it looked, and why), and the result is not open.
qp::DosFile OpenStatusForReading(std::string& refused);

}  // namespace qs
