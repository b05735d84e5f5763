#pragma once
// SGNODE.DAT: one record of a word and a byte, installed as 1 and 1. The
// installer writes the first contents; afterwards only the board reads and
// writes the file.

#include <cstddef>
#include <cstdint>

#include "common/le.h"

namespace qs {

struct SgnodeRecord {
  qc::LeU16 WordA;
  uint8_t ByteA;
};
static_assert(sizeof(SgnodeRecord) == 3);
static_assert(offsetof(SgnodeRecord, WordA) == 0);
static_assert(offsetof(SgnodeRecord, ByteA) == 2);

SgnodeRecord BuildDefaultSgnode();
void WriteDefaultSgnode();  // "SGNODE.DAT", the one name the board spells in capitals

}  // namespace qs
