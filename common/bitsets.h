#pragma once
// The bit sets of the records: member e is bit (e mod 8) of byte (e div 8 - b),
// where b is e div 8 of the lowest member the set type can hold.

#include <cstddef>
#include <cstdint>

namespace qc {

template <size_t Bytes, int Lowest>
struct BitSet {
  uint8_t bytes[Bytes];

  static constexpr int kBase = Lowest / 8;
  static constexpr bool Holds(int member) {
    return member / 8 - kBase >= 0 && static_cast<size_t>(member / 8 - kBase) < Bytes && member >= 0;
  }
  bool contains(int member) const {
    return Holds(member) && (bytes[member / 8 - kBase] >> (member % 8)) & 1;
  }
  void insert(int member) {
    if (Holds(member)) bytes[member / 8 - kBase] |= static_cast<uint8_t>(1u << (member % 8));
  }
  void erase(int member) {
    if (Holds(member)) bytes[member / 8 - kBase] &= static_cast<uint8_t>(~(1u << (member % 8)));
  }
};

using FlagSet = BitSet<3, 0>;     // flags 0..23
using LetterSet = BitSet<4, 64>;  // the letters A..Z (codes 64..95 in the bytes)
using ByteSet = BitSet<1, 0>;     // elements 0..7
using WordSet = BitSet<2, 0>;     // elements 0..15

static_assert(sizeof(FlagSet) == 3 && sizeof(LetterSet) == 4 && sizeof(ByteSet) == 1 && sizeof(WordSet) == 2);

}  // namespace qc
