#pragma once
// A headerless file of fixed-size records: record n lies at byte n * size,
// the count is the file size divided by the size, rounded down. Records are
// read and written whole; record numbers are 32-bit.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/dosfile.h"

namespace qc {

template <typename Record>
class RecordFile {
  static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);

 public:
  static constexpr int64_t kSize = sizeof(Record);

  static RecordFile Open(std::string_view dos_path, qp::OpenMode mode) {
    return RecordFile(qp::DosFile::Open(dos_path, mode));
  }
  static RecordFile Create(std::string_view dos_path) { return RecordFile(qp::DosFile::Create(dos_path)); }
  explicit RecordFile(qp::DosFile file) : file_(std::move(file)) {}

  uint32_t Count() { return static_cast<uint32_t>(file_.Size() / kSize); }

  Record Read(uint32_t n) {
    Record record;
    file_.Seek(static_cast<int64_t>(n) * kSize);
    file_.ReadExact(&record, sizeof record);
    return record;
  }
  void Write(uint32_t n, const Record& record) {
    file_.Seek(static_cast<int64_t>(n) * kSize);
    file_.Write(&record, sizeof record);
  }
  void Close() { file_.Close(); }
  qp::DosFile& file() { return file_; }

 private:
  qp::DosFile file_;
};

// Every whole record of an open file, in order, through one buffered
// reader: visit(n, record) for n = 0, 1, ... A partial record at the end is
// not visited.
template <typename Record, typename Visit>
void ForEachRecord(qp::DosFile& file, Visit visit) {
  static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1);
  const int64_t count = file.Size() / static_cast<int64_t>(sizeof(Record));
  qp::BufferedReader reader(file);
  reader.Seek(0);
  for (int64_t n = 0; n < count; ++n) {
    Record record;
    reader.ReadExact(&record, sizeof record);
    visit(n, record);
  }
}

// The bytes of a record that the end of the file cuts (0 when the file ends
// where a record ends). ForEachRecord does not visit it.
template <typename Record>
int64_t CutRecordBytes(qp::DosFile& file) {
  return file.Size() % static_cast<int64_t>(sizeof(Record));
}

// How a report names such a record: "partial record of 12 bytes at the end
// (a record is 1024 bytes)".
inline std::string PartialRecordText(int64_t cut_bytes, int64_t record_size) {
  return "partial record of " + std::to_string(cut_bytes) + " bytes at the end (a record is " +
         std::to_string(record_size) + " bytes)";
}

// A record with every byte zero: the starting point of every default writer.
template <typename Record>
Record ZeroRecord() {
  static_assert(std::is_trivially_copyable_v<Record>);
  Record record;
  std::memset(&record, 0, sizeof record);
  return record;
}

}  // namespace qc
