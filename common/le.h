#pragma once
// Little-endian integer fields of alignment 1, so that a record struct made
// of them has no padding and the same bytes on every host.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qc {

template <typename T>
class LeInt {
  static_assert(std::is_integral_v<T>);

 public:
  constexpr T get() const {
    std::make_unsigned_t<T> value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i));
    }
    return static_cast<T>(value);
  }
  constexpr void set(T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  uint8_t bytes[sizeof(T)];
};

using LeU16 = LeInt<uint16_t>;
using LeI16 = LeInt<int16_t>;
using LeU32 = LeInt<uint32_t>;
using LeI32 = LeInt<int32_t>;

static_assert(sizeof(LeU16) == 2 && alignof(LeU16) == 1);
static_assert(sizeof(LeI32) == 4 && alignof(LeI32) == 1);

}  // namespace qc
