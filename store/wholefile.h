#pragma once
// Writing a whole record file at once, as the installer's default writers do.
//
// Crash rule: the records go to a temporary file beside the target ("STATUS.$$$"
// for "status.dat"), which is flushed and renamed over the target only when
// every byte is written. A full disk, an I/O error or a crash part way leaves
// the earlier file as it was (or no file), never a file cut short that the
// next install would take for an earlier installation and duskwork could not
// read. A temporary that was not renamed is erased.

#include <array>
#include <span>
#include <string_view>
#include <type_traits>

#include "platform/dosfile.h"

namespace qs {

// Record n of `records` lands at byte n * sizeof(Record), as the record files
// lay them out; nothing else is written.
template <typename Record>
void WriteWholeFile(std::string_view dos_path, std::span<const Record> records) {
  static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
  qp::ReplacementFile replacement(dos_path);
  replacement.file().Write(records.data(), records.size_bytes());
  replacement.Commit();
}

template <typename Record, typename... More>
void WriteWholeFile(std::string_view dos_path, const Record& first, const More&... more) {
  const std::array<Record, 1 + sizeof...(More)> records{first, more...};
  WriteWholeFile(dos_path, std::span<const Record>(records));
}

}  // namespace qs
