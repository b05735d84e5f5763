#include "store/defaultboards.h"

#include <algorithm>
#include <iterator>

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

BoardRecord BuildDefaultBoard(const NetworkRecord& network) {
  auto record = qc::ZeroRecord<BoardRecord>();
  record.BoardTitle = "General Messages";
  record.BaseName = "GENERAL";
  record.TextB = "";
  record.TextC = "";
  record.TextD = "vv";
  record.TextE = "%";
  record.MaxMessages.set(50);
  record.ByteF = 0;
  record.ByteG = 0;
  for (int element : {5, 6, 8, 9, 10, 11}) record.SetI.insert(element);
  record.WordJ.set(0);
  record.WordK.set(0);
  record.WordL.set(1);
  record.OriginLine = network.OriginLine.str();
  std::copy(std::begin(network.BoardNetBytes), std::end(network.BoardNetBytes), record.BlockM);
  std::fill(std::begin(record.BlockO), std::end(record.BlockO), 0);
  return record;
}

void WriteDefaultBoards(const NetworkRecord& network) {
  WriteWholeFile(kBoardsFile, BuildDefaultBoard(network));
}

}  // namespace qs
