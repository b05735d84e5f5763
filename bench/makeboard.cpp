// makeboard: writes a scratch board with one large message base, for timing
// the packer on the biggest boards we expect.
//
//   makeboard DIR [LIVE [LINES [SEED [BOARDS [MAX]]]]]
//
// DIR becomes drive C: DIR/BBS/STATUS.DAT, DIR/BBS/GFILES (BOARDS.DAT with
// the board BENCH and the message limit MAX (0, none), USER.LST, ZLOG.DAT),
// DIR/BBS/TRAP (S1OP.LOG) and DIR/BBS/MSGS (an empty EMAIL pair and
// BENCH.BRD/.MIX). With BOARDS above 0 there are that many boards instead,
// B0001 to B<BOARDS>, each a base of the shape below, as a board carrying
// many echo areas has them.
// BENCH holds LIVE live messages (30000) of LINES lines (12) of about 60
// characters; half as many dead entries again are mixed in (a third of all
// entries), half of the live messages reply to an earlier message, and one
// reply in eight to a message that is dead. Written straight to the host
// files, streamed: nothing is held whole.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/generatedboard.h"
#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"

namespace {

namespace fs = std::filesystem;

using bench::Put;

std::string BoardName(uint32_t boards, uint32_t n) {
  if (boards == 0) return "BENCH";
  char name[16];
  std::snprintf(name, sizeof name, "B%04u", n + 1);
  return name;
}

void WriteSmallFiles(const fs::path& bbs, uint32_t boards, uint16_t max) {
  const qs::StatusRecord record = bench::MakeDefaultTree(bbs);
  std::ofstream status(bbs / "STATUS.DAT", std::ios::binary);
  Put(status, record);
  std::ofstream users(bbs / "GFILES" / "USER.LST", std::ios::binary);
  const qs::UserRecord sysop = qs::BuildDefaultSysop("BENCH");
  Put(users, sysop);
  Put(users, sysop);
  std::ofstream history(bbs / "GFILES" / "ZLOG.DAT", std::ios::binary);
  Put(history, qs::BuildDefaultDayHistory());
  std::ofstream list(bbs / "GFILES" / "BOARDS.DAT", std::ios::binary);
  for (uint32_t n = 0; n < std::max<uint32_t>(boards, 1); ++n) {
    qs::BoardRecord board = qc::ZeroRecord<qs::BoardRecord>();
    board.BoardTitle = "Benchmark";
    board.BaseName = BoardName(boards, n);
    board.MaxMessages.set(max);
    Put(list, board);
  }
  std::ofstream(bbs / "TRAP" / "S1OP.LOG", std::ios::binary) << "bench day\r\n";
  std::ofstream(bbs / "MSGS" / "EMAIL.BRD", std::ios::binary);
  std::ofstream(bbs / "MSGS" / "EMAIL.MIX", std::ios::binary);
}

void WriteBase(const fs::path& msgs, const std::string& stem, uint32_t live, uint32_t lines, uint32_t seed) {
  std::mt19937 random(seed);
  std::ofstream brd(msgs / (stem + ".BRD"), std::ios::binary);
  std::ofstream mix(msgs / (stem + ".MIX"), std::ios::binary);
  std::vector<bool> dead_ids;  // by MessageId, to aim some replies at dead messages
  const uint32_t total = live + live / 2;
  int64_t pos = 0;
  uint32_t live_written = 0;
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t id = 1000 + i;
    // Every third entry is dead, spread through the base.
    const bool dead = (i % 3 == 2) || live_written == live;
    dead_ids.push_back(dead);
    qs::MessageIndexEntry entry = qc::ZeroRecord<qs::MessageIndexEntry>();
    entry.MessageId.set(id);
    entry.ReplyToIndex.set(-1);
    if (!dead) {
      entry.EntryFlags.insert(qs::kActive);
      ++live_written;
    }
    if (i > 0 && random() % 2 == 0) {
      uint32_t target = random() % i;
      if (random() % 8 == 0) {  // to a dead one, when one lies behind
        while (target > 0 && !dead_ids[target]) --target;
      }
      entry.ReplyToId.set(1000 + target);
      // A target beyond the 16-bit field has no index to store: -1, as the
      // board and the packer store it.
      entry.ReplyToIndex.set(static_cast<int16_t>(target <= 32767 ? static_cast<int32_t>(target) : -1));
    }
    std::string text;
    for (uint32_t l = 0; l < lines; ++l) {
      const size_t length = 40 + random() % 41;
      text += static_cast<char>(255);
      text += static_cast<char>(length);
      for (size_t c = 0; c < length; ++c) text += static_cast<char>('a' + random() % 26);
    }
    pos = bench::AppendMessage(brd, mix, entry, text, pos);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: makeboard DIR [LIVE [LINES [SEED [BOARDS [MAX]]]]]\n");
    return 2;
  }
  const fs::path bbs = fs::path(argv[1]) / "BBS";
  const uint32_t live = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 30000;
  const uint32_t lines = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 12;
  const uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 1;
  const uint32_t boards = argc > 5 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)) : 0;
  const auto max = static_cast<uint16_t>(argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 0);
  WriteSmallFiles(bbs, boards, max);
  for (uint32_t n = 0; n < std::max<uint32_t>(boards, 1); ++n)
    WriteBase(bbs / "MSGS", BoardName(boards, n), live, lines, seed + n);
  return 0;
}
