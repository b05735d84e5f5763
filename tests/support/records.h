#pragma once
// Records as the files hold them, for the tests and fuzz targets: the bytes
// of a record, bytes given as numbers, and a stored text as the board writes
// it. fieldchecks.h checks single fields in such bytes.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qt {

// The bytes of a record, as the file holds them.
template <typename Record>
std::string BytesOf(const Record& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Bytes given as numbers, so that a table can write 0xFF without a cast.
inline std::string Raw(std::initializer_list<int> bytes) {
  std::string text;
  for (int byte : bytes) text += static_cast<char>(byte);
  return text;
}

// A stored text of capacity N: the length byte, the text, zero bytes behind.
inline std::string StoredText(std::string_view text, size_t capacity) {
  std::string bytes(1 + capacity, '\0');
  bytes[0] = static_cast<char>(text.size());
  bytes.replace(1, text.size(), text);
  return bytes;
}

}  // namespace qt
