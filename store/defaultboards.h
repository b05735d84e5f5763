#pragma once
// The first BOARDS.DAT: one board, "General Messages", whose origin line and
// the four bytes behind it come from the network settings just written.

#include "store/msgbase.h"
#include "store/network.h"

namespace qs {

BoardRecord BuildDefaultBoard(const NetworkRecord& network);
// Writes "boards.dat" (one record) in the current directory.
void WriteDefaultBoards(const NetworkRecord& network);

}  // namespace qs
