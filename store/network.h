#pragma once
// The network settings (FIDONET.DAT) and the modem settings (MODEM1.DAT).
// The board owns both files; we only write the first content at install time.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/le.h"
#include "common/shortstring.h"

namespace qs {

// The files' names in GFILES, as they are written and opened.
inline constexpr char kNetworkFile[] = "fidonet.dat";
inline constexpr char kModemFile[] = "modem1.dat";

struct NetworkRecord {
  qc::LeU16 NetAddress[4];
  qc::ShortString<50> OriginLine;
  uint8_t BoardNetBytes[4];  // copied into the first message board
  uint8_t NetFlags[7];
  qc::ShortString<40> NetText1;
  qc::ShortString<40> NetText2;
  uint8_t BlockA[1896];
};
static_assert(sizeof(NetworkRecord) == 2048);
static_assert(offsetof(NetworkRecord, NetAddress) == 0);
static_assert(offsetof(NetworkRecord, OriginLine) == 8);
static_assert(offsetof(NetworkRecord, BoardNetBytes) == 59);
static_assert(offsetof(NetworkRecord, NetFlags) == 63);
static_assert(offsetof(NetworkRecord, NetText1) == 70);
static_assert(offsetof(NetworkRecord, NetText2) == 111);
static_assert(offsetof(NetworkRecord, BlockA) == 152);

struct ModemRecord {
  qc::LeU16 Speed1;
  uint8_t ModemFlag1;
  qc::ShortString<80> InitCommand;
  qc::ShortString<40> AnswerCommand;
  qc::ShortString<40> HangupCommand;
  qc::ShortString<40> OffHookCommand;
  qc::LeU16 ModemValue;
  qc::LeU16 Speed2;
  uint8_t ModemFlag2;
  qc::LeU16 ModemCodes[3];
  qc::LeU16 ResultCodeTable[2][6];  // row by row
};
static_assert(sizeof(ModemRecord) == 242);
static_assert(offsetof(ModemRecord, Speed1) == 0);
static_assert(offsetof(ModemRecord, ModemFlag1) == 2);
static_assert(offsetof(ModemRecord, InitCommand) == 3);
static_assert(offsetof(ModemRecord, AnswerCommand) == 84);
static_assert(offsetof(ModemRecord, HangupCommand) == 125);
static_assert(offsetof(ModemRecord, OffHookCommand) == 166);
static_assert(offsetof(ModemRecord, ModemValue) == 207);
static_assert(offsetof(ModemRecord, Speed2) == 209);
static_assert(offsetof(ModemRecord, ModemFlag2) == 211);
static_assert(offsetof(ModemRecord, ModemCodes) == 212);
static_assert(offsetof(ModemRecord, ResultCodeTable) == 218);

// The origin line is "<system name> (<phone>)", cut to its field.
NetworkRecord BuildDefaultNetwork(std::string_view system_name, std::string_view system_phone);
// Writes "fidonet.dat" in the current directory and returns the record, which
// the default board copies from.
NetworkRecord WriteDefaultNetwork(std::string_view system_name, std::string_view system_phone);

ModemRecord BuildDefaultModem();
// Writes "modem1.dat" in the current directory.
void WriteDefaultModem();

}  // namespace qs
