#pragma once
// SGNODE.DAT: one record of a word and a byte, installed as 1 and 1. The
// installer writes the first contents; afterwards only the board reads and
// writes the file.

#include <cstddef>
#include <cstdint>

#include "common/le.h"

namespace qs {

// The file's name in GFILES, as it is written and opened: the one name the
// board spells in capitals.
inline constexpr char kSgnodeFile[] = "SGNODE.DAT";

struct SgnodeRecord {
  qc::LeU16 WordA;
  uint8_t ByteA;
};
static_assert(sizeof(SgnodeRecord) == 3);
static_assert(offsetof(SgnodeRecord, WordA) == 0);
static_assert(offsetof(SgnodeRecord, ByteA) == 2);

SgnodeRecord BuildDefaultSgnode();
void WriteDefaultSgnode();  // kSgnodeFile

}  // namespace qs
