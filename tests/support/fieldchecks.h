#pragma once
// Checks of single fields in the bytes of a record, so that a failing default
// names its field instead of a byte offset in a long dump.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/support/records.h"

namespace qt {

// One row of a record's field table: its name, offset and bytes as stored.
struct Field {
  const char* name;
  size_t offset;
  std::string bytes;
};

inline std::string Shown(std::string_view bytes, size_t offset, size_t count) {
  std::string text;
  for (size_t i = offset; i < offset + count && i < bytes.size(); ++i) {
    text += " " + std::to_string(static_cast<uint8_t>(bytes[i]));
  }
  return text;
}

// Raw bytes at offset (numbers are given little-endian, byte by byte).
inline ::testing::AssertionResult BytesAt(std::string_view bytes, std::string_view name, size_t offset,
                                          std::string_view expected) {
  if (offset + expected.size() <= bytes.size() && bytes.substr(offset, expected.size()) == expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << name << " at " << offset << ": expected" << Shown(expected, 0, expected.size())
                                       << "\n  actual" << Shown(bytes, offset, expected.size());
}

inline ::testing::AssertionResult BytesAt(std::string_view bytes, std::string_view name, size_t offset,
                                          std::initializer_list<int> expected) {
  return BytesAt(bytes, name, offset, Raw(expected));
}

inline ::testing::AssertionResult TextAt(std::string_view bytes, std::string_view name, size_t offset,
                                         size_t capacity, std::string_view text) {
  if (offset + 1 + capacity > bytes.size()) return ::testing::AssertionFailure() << name << ": beyond the record";
  return BytesAt(bytes, name, offset, StoredText(text, capacity));
}

inline ::testing::AssertionResult WordAt(std::string_view bytes, std::string_view name, size_t offset,
                                         uint16_t value) {
  return BytesAt(bytes, name, offset, {value & 0xFF, value >> 8});
}

inline ::testing::AssertionResult LongAt(std::string_view bytes, std::string_view name, size_t offset,
                                         uint32_t value) {
  return BytesAt(bytes, name, offset,
                 {static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF), static_cast<int>(value >> 24)});
}

inline ::testing::AssertionResult ZeroAt(std::string_view bytes, std::string_view name, size_t offset, size_t count) {
  return BytesAt(bytes, name, offset, std::string(count, '\0'));
}

}  // namespace qt
