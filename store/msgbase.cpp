#include "store/msgbase.h"

#include "common/multitasker.h"
#include "common/recordfile.h"

namespace qs {

// Each region is begun before the first byte moves and ended after the last,
// also when the transfer throws (the region's destructor).

void ReadTextLine(qp::BufferedReader& brd, TextLine& line) {
  qc::CriticalRegion region;
  uint8_t first = brd.ReadByte();
  if (first != kTextLineMark) {
    line.length = first;
    return;
  }
  line.length = brd.ReadByte();
  brd.ReadExact(line.chars, line.length);
}

void WriteTextLine(qp::BufferedWriter& brd, const TextLine& line) {
  qc::CriticalRegion region;
  brd.WriteByte(kTextLineMark);
  brd.WriteByte(line.length);
  brd.Write(line.chars, line.length);
}

void ReadHeader(qp::BufferedReader& brd, MessageHeader& header) {
  qc::CriticalRegion region;
  brd.ReadExact(&header, sizeof header);
}

void WriteHeader(qp::BufferedWriter& brd, const MessageHeader& header) {
  qc::CriticalRegion region;
  brd.Write(&header, sizeof header);
}

std::vector<ListedBase> BasesThePackTakes(std::string_view gfiles_path) {
  std::vector<ListedBase> bases{{kPrivateMailBase, 0, 0}};
  auto boards = qc::RecordFile<BoardRecord>::Open(std::string(gfiles_path) + kBoardsFile, qp::OpenMode::kRead);
  const uint32_t count = boards.Count();
  bases.reserve(static_cast<size_t>(count) + 1);
  for (uint32_t i = 0; i < count; ++i) {
    const BoardRecord board = boards.Read(i);
    bases.push_back({board.BaseName.str(), board.MaxMessages.get(), i + 1});
  }
  boards.Close();
  return bases;
}

}  // namespace qs
