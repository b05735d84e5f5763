#pragma once
// Checks of single fields in the bytes of a record, so that a failing default
// names its field instead of a byte offset in a long dump.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qs::testing {

using Bytes = std::vector<uint8_t>;

template <typename Record>
Bytes BytesOf(const Record& record) {
  Bytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

inline std::string Shown(const Bytes& bytes, size_t offset, size_t count) {
  std::string text;
  for (size_t i = offset; i < offset + count && i < bytes.size(); ++i) text += " " + std::to_string(bytes[i]);
  return text;
}

// A text field of capacity N at offset: the length byte, the text, zero bytes behind.
inline ::testing::AssertionResult TextAt(const Bytes& bytes, std::string_view name, size_t offset, size_t capacity,
                                         std::string_view text) {
  if (offset + 1 + capacity > bytes.size()) return ::testing::AssertionFailure() << name << ": beyond the record";
  Bytes expected(capacity + 1, 0);
  expected[0] = static_cast<uint8_t>(text.size());
  std::memcpy(expected.data() + 1, text.data(), text.size());
  if (std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(offset))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << name << " at " << offset << ": expected" << Shown(expected, 0, expected.size())
                                       << "\n  actual" << Shown(bytes, offset, capacity + 1);
}

// Raw bytes at offset (numbers are given little-endian, byte by byte).
inline ::testing::AssertionResult BytesAt(const Bytes& bytes, std::string_view name, size_t offset,
                                          const Bytes& expected) {
  if (offset + expected.size() <= bytes.size() &&
      std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(offset))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << name << " at " << offset << ": expected" << Shown(expected, 0, expected.size())
                                       << "\n  actual" << Shown(bytes, offset, expected.size());
}

inline ::testing::AssertionResult WordAt(const Bytes& bytes, std::string_view name, size_t offset, uint16_t value) {
  return BytesAt(bytes, name, offset, {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
}

inline ::testing::AssertionResult LongAt(const Bytes& bytes, std::string_view name, size_t offset, uint32_t value) {
  return BytesAt(bytes, name, offset,
                 {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)});
}

inline ::testing::AssertionResult ZeroAt(const Bytes& bytes, std::string_view name, size_t offset, size_t count) {
  return BytesAt(bytes, name, offset, Bytes(count, 0));
}

}  // namespace qs::testing
