#pragma once
// EVENTS.DAT: one record per scheduled event of the board; installed with the
// message pack at 04:00 and the nightly batch file "night.bat" at 04:01. The
// installer writes the first contents; afterwards only the board reads and
// writes the file.

#include <cstddef>
#include <cstdint>

#include "common/le.h"
#include "common/shortstring.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kEventsFile[] = "events.dat";

struct EventRecord {
  uint8_t ByteA;
  uint8_t BlockA[4];
  qc::ShortString<30> EventName;
  uint8_t EventKind;  // 'P' packs the message bases, 'D' runs BatchFile
  qc::ShortString<20> BatchFile;
  qc::LeU16 WordA;
  qc::LeU16 StartMinute;  // minutes after midnight
  uint8_t ByteB;
  qc::LeU16 WordB;
  uint8_t ByteC;
  uint8_t ByteD;
};
static_assert(sizeof(EventRecord) == 67);
static_assert(offsetof(EventRecord, ByteA) == 0);
static_assert(offsetof(EventRecord, BlockA) == 1);
static_assert(offsetof(EventRecord, EventName) == 5);
static_assert(offsetof(EventRecord, EventKind) == 36);
static_assert(offsetof(EventRecord, BatchFile) == 37);
static_assert(offsetof(EventRecord, WordA) == 58);
static_assert(offsetof(EventRecord, StartMinute) == 60);
static_assert(offsetof(EventRecord, ByteB) == 62);
static_assert(offsetof(EventRecord, WordB) == 63);
static_assert(offsetof(EventRecord, ByteC) == 65);
static_assert(offsetof(EventRecord, ByteD) == 66);

EventRecord BuildDefaultEvent(int index);  // 0: the pack, 1: the nightly batch
void WriteDefaultEvents();                 // "events.dat"

}  // namespace qs
