#pragma once
// GFILES.DAT: the sections of the board's text files; installed as an empty
// first record and the section "Miscellaneous", both dated on the day of
// installation. The installer writes the first contents; afterwards only the
// board reads and writes the file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bitsets.h"
#include "common/datetext.h"
#include "common/le.h"
#include "common/shortstring.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kGfilesFile[] = "gfiles.dat";

struct GfilesRecord {
  qc::ShortString<40> SectionName;
  qc::ShortString<12> TextA;
  qc::DateText SectionDate;
  qc::LeU16 WordA;
  qc::ShortString<20> TextB;
  qc::ShortString<20> TextC;
  qc::ByteSet SetA;
  qc::LeU32 LongA;
  qc::LeU16 WordB;
  uint8_t BlockA[4];
};
static_assert(sizeof(GfilesRecord) == 118);
static_assert(offsetof(GfilesRecord, SectionName) == 0);
static_assert(offsetof(GfilesRecord, TextA) == 41);
static_assert(offsetof(GfilesRecord, SectionDate) == 54);
static_assert(offsetof(GfilesRecord, WordA) == 63);
static_assert(offsetof(GfilesRecord, TextB) == 65);
static_assert(offsetof(GfilesRecord, TextC) == 86);
static_assert(offsetof(GfilesRecord, SetA) == 107);
static_assert(offsetof(GfilesRecord, LongA) == 108);
static_assert(offsetof(GfilesRecord, WordB) == 112);
static_assert(offsetof(GfilesRecord, BlockA) == 114);

// The date is a parameter, so tests can pin it; the writer reads the clock.
GfilesRecord BuildDefaultGfiles(int index, std::string_view install_date);
void WriteDefaultGfiles();  // "gfiles.dat", the date read once per record

}  // namespace qs
