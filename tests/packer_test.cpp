// End-to-end runs of `duskwork 1 p` on scratch boards with message bases.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace {

using qt::kNow;
using qt::layout::kStatus;

using qt::BytesOf;

struct Pair {
  std::string brd;
  std::string mix;
};

// Messages 1..count, each a header and one line "Message n", with four dead
// bytes in front; `dead` lists messages whose Active flag is cleared and
// `reply_to` gives message n a reply link to that message id.
Pair BuildBase(uint32_t count, const std::vector<uint32_t>& dead = {},
               const std::vector<std::pair<uint32_t, uint32_t>>& reply_to = {}) {
  Pair base;
  for (uint32_t id = 1; id <= count; ++id) {
    base.brd += "dead";
    qs::MessageIndexEntry entry = qc::ZeroRecord<qs::MessageIndexEntry>();
    entry.HeaderPos.set(static_cast<int32_t>(base.brd.size()));
    entry.MessageId.set(id);
    entry.ReplyToIndex.set(-1);
    for (const auto& [from, to] : reply_to) {
      if (from != id) continue;
      entry.ReplyToId.set(to);
      entry.ReplyToIndex.set(static_cast<int16_t>(to - 1));
    }
    if (std::find(dead.begin(), dead.end(), id) == dead.end()) entry.EntryFlags.insert(qs::kActive);
    const std::string text = "Message " + std::to_string(id);
    qs::MessageHeader header = qc::ZeroRecord<qs::MessageHeader>();
    header.BlockA[0] = static_cast<uint8_t>(id);
    header.TextPos.set(static_cast<int32_t>(base.brd.size() + sizeof header));
    header.TextLength.set(static_cast<int32_t>(text.size() + 2));
    base.brd += BytesOf(header) + "\xFF" + static_cast<char>(text.size()) + text;
    base.mix += BytesOf(entry);
  }
  return base;
}

std::vector<uint32_t> IdsOf(const std::string& mix) {
  std::vector<uint32_t> ids;
  for (size_t at = 0; at + sizeof(qs::MessageIndexEntry) <= mix.size(); at += sizeof(qs::MessageIndexEntry)) {
    qs::MessageIndexEntry entry;
    std::memcpy(&entry, mix.data() + at, sizeof entry);
    ids.push_back(entry.MessageId.get());
  }
  return ids;
}

std::string BoardsDat(const std::vector<std::pair<std::string, uint16_t>>& boards) {
  std::string bytes;
  for (const auto& [name, max] : boards) {
    qs::BoardRecord board = qc::ZeroRecord<qs::BoardRecord>();
    board.BaseName = name;
    board.MaxMessages.set(max);
    bytes += BytesOf(board);
  }
  return bytes;
}

void MakeBoard(const qt::Board& board) {
  for (const char* dir : {"BBS/GFILES", "BBS/TRAP", "BBS/MSGS"}) board.MakeDirs(dir);
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = qt::kToday;  // no rollover: the runs here are about packing
  board.WriteFile(kStatus, BytesOf(status));
  board.WriteFile("BBS/TRAP/S1OP.LOG", "node 1 day\r\n");
  board.WriteFile("BBS/MSGS/EMAIL.BRD", BuildBase(3, {2}).brd);
  board.WriteFile("BBS/MSGS/EMAIL.MIX", BuildBase(3, {2}).mix);
}

qt::RunResult Duskwork(const qt::Board& board, std::vector<std::string> args) {
  return board.Run("duskwork", std::move(args), "BBS", kNow);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PackerRun, PacksEveryBaseAndNotesItInTheNewLog) {
  qt::Board board;
  MakeBoard(board);
  const Pair general = BuildBase(60, {3}, {{20, 3}, {30, 15}});
  board.WriteFile("BBS/MSGS/GENERAL.BRD", general.brd);
  board.WriteFile("BBS/MSGS/GENERAL.MIX", general.mix);
  board.WriteFile("BBS/GFILES/BOARDS.DAT", BoardsDat({{"NOWHERE", 0}, {"general", 50}}));

  const qt::RunResult run = Duskwork(board, {"1", "p"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out,
                       "\n\u25A0\u25A0 Packing all bases \u25A0\u25A0\nPacking Private Mail\n"
                       "Packing Board #1\nCan't Open message base file\nPacking Board #2\n\n"))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "\x1b"));  // not a terminal: no colours, no progress
  EXPECT_EQ(IdsOf(board.ReadFile("BBS/MSGS/EMAIL.MIX")), (std::vector<uint32_t>{1, 3}));

  // 59 live, limit 50: the 9 oldest live go (1, 2 and 4 to 10), 11..60 stay.
  const std::string mix = board.ReadFile("BBS/MSGS/GENERAL.MIX");
  std::vector<uint32_t> kept;
  for (uint32_t id = 11; id <= 60; ++id) kept.push_back(id);
  EXPECT_EQ(IdsOf(mix), kept);
  auto link_of = [&](uint32_t id) {
    qs::MessageIndexEntry entry;
    std::memcpy(&entry, mix.data() + (id - 11) * sizeof entry, sizeof entry);
    return entry.ReplyToIndex.get();
  };
  EXPECT_EQ(link_of(20), -1);  // to a deleted message
  EXPECT_EQ(link_of(30), 4);   // to message 15, now entry 4
  EXPECT_EQ(board.ReadFile("BBS/MSGS/GENERAL.BRD").size(), 50 * (333 + 2 + 10));

  const std::string log = board.ReadFile("BBS/TRAP/S1OP.LOG");
  EXPECT_TRUE(log.ends_with("Message bases packed via DUSKWORK.EXE\r\n")) << log;
  EXPECT_FALSE(Contains(board.ReadFile("BBS/TRAP/S1OP1.LOG"), "packed"));
  for (const char* left : {"BBS/MSGS/GENERAL.PK1", "BBS/MSGS/GENERAL.PK2", "BBS/MSGS/GENERAL.PKR"})
    EXPECT_FALSE(board.Exists(left)) << left;
}

TEST(PackerRun, BadBaseStopsTheRunBeforeTheStatusIsWritten) {
  qt::Board board;
  MakeBoard(board);
  Pair general = BuildBase(3);
  qs::MessageIndexEntry entry;
  std::memcpy(&entry, general.mix.data() + sizeof entry, sizeof entry);
  entry.HeaderPos.set(1 << 20);
  std::memcpy(general.mix.data() + sizeof entry, &entry, sizeof entry);
  board.WriteFile("BBS/MSGS/GENERAL.BRD", general.brd);
  board.WriteFile("BBS/MSGS/GENERAL.MIX", general.mix);
  board.WriteFile("BBS/GFILES/BOARDS.DAT", BoardsDat({{"GENERAL", 0}}));
  const std::string status = board.ReadFile(kStatus);

  const qt::RunResult run = Duskwork(board, {"1", "p"});
  EXPECT_EQ(run.exit_code, 100) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "Runtime error 100 at ")) << run.out;
  EXPECT_EQ(board.ReadFile(kStatus), status);
  EXPECT_EQ(board.ReadFile("BBS/MSGS/GENERAL.BRD"), general.brd);
  EXPECT_EQ(board.ReadFile("BBS/MSGS/GENERAL.MIX"), general.mix);
}

TEST(PackerRun, MissingBoardListIsARuntimeError) {
  qt::Board board;
  MakeBoard(board);
  const std::string status = board.ReadFile(kStatus);
  const qt::RunResult run = Duskwork(board, {"1", "p"});
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "Runtime error 2 at ")) << run.out;
  EXPECT_EQ(board.ReadFile(kStatus), status);
}

TEST(PackerRun, FullRunWithoutPackingFinishesAnInterruptedReplacement) {
  qt::Board board;
  MakeBoard(board);
  board.WriteFile("BBS/GFILES/BOARDS.DAT", BoardsDat({{"GENERAL", 0}}));
  const Pair packed = BuildBase(2);
  board.WriteFile("BBS/MSGS/GENERAL.BRD", packed.brd);  // the .BRD was renamed already
  board.WriteFile("BBS/MSGS/GENERAL.MIX", BuildBase(5).mix);
  board.WriteFile("BBS/MSGS/GENERAL.PK2", packed.mix);
  board.WriteFile("BBS/MSGS/GENERAL.PKR", "");

  const qt::RunResult run = Duskwork(board, {"1"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(board.ReadFile("BBS/MSGS/GENERAL.MIX"), packed.mix);
  EXPECT_FALSE(board.Exists("BBS/MSGS/GENERAL.PK2"));
  EXPECT_FALSE(board.Exists("BBS/MSGS/GENERAL.PKR"));
  EXPECT_FALSE(Contains(run.out, "Packing"));
}

// A crash after the work files and the marker but before the first rename
// leaves the old pair whole; the board then works on it for a day. The next
// full run must pack that day's pair, not the day-old work files.
TEST(PackerRun, ADayOfBoardWorkAfterAnUnstartedReplacementIsKept) {
  qt::Board board;
  MakeBoard(board);
  board.WriteFile("BBS/GFILES/BOARDS.DAT", BoardsDat({{"GENERAL", 0}}));
  const Pair work = BuildBase(5, {1, 2});  // what the crashed pack had copied
  board.WriteFile("BBS/MSGS/GENERAL.PK1", work.brd);
  board.WriteFile("BBS/MSGS/GENERAL.PK2", work.mix);
  board.WriteFile("BBS/MSGS/GENERAL.PKR", "");
  // The day: message 6 is new, message 4 deleted.
  const Pair today = BuildBase(6, {2, 4});
  board.WriteFile("BBS/MSGS/GENERAL.BRD", today.brd);
  board.WriteFile("BBS/MSGS/GENERAL.MIX", today.mix);

  const qt::RunResult check = board.Run("quarnell-check", {"--json"}, "BBS");
  const qt::RunResult run = Duskwork(board, {"1", "p"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(IdsOf(board.ReadFile("BBS/MSGS/GENERAL.MIX")), (std::vector<uint32_t>{1, 3, 5, 6}));
  EXPECT_EQ(board.ReadFile("BBS/MSGS/GENERAL.BRD").size(), 4 * (333 + 2 + 9));
  for (const char* left : {"BBS/MSGS/GENERAL.PK1", "BBS/MSGS/GENERAL.PK2", "BBS/MSGS/GENERAL.PKR"})
    EXPECT_FALSE(board.Exists(left)) << left;
  EXPECT_TRUE(Contains(check.out, "\"pack_keeps\": 4")) << check.out;
}

// A marker without .PK1: the new .BRD is in place, and any full run, packing
// or not, puts the new .MIX beside it; the pack then finds nothing to change.
TEST(PackerRun, AHalfReplacedBaseIsCompletedByTheNextFullRun) {
  qt::Board board;
  MakeBoard(board);
  board.WriteFile("BBS/GFILES/BOARDS.DAT", BoardsDat({{"GENERAL", 0}}));
  const Pair packed = BuildBase(3);
  board.WriteFile("BBS/MSGS/GENERAL.BRD", packed.brd);
  board.WriteFile("BBS/MSGS/GENERAL.MIX", BuildBase(5, {1}).mix);
  board.WriteFile("BBS/MSGS/GENERAL.PK2", packed.mix);
  board.WriteFile("BBS/MSGS/GENERAL.PKR", "");
  const qt::RunResult check = board.Run("quarnell-check", {}, "BBS");
  EXPECT_TRUE(Contains(check.out, "half-replaced")) << check.out;
  EXPECT_TRUE(Contains(check.out, "`duskwork 1`")) << check.out;
  // Forecast on the completed pair: the new .BRD with the .MIX that waits.
  const qt::RunResult json = board.Run("quarnell-check", {"--json"}, "BBS");
  EXPECT_TRUE(Contains(json.out, "\"pack_keeps\": 3, \"pack_renumbers\": 0")) << json.out;
  const qt::RunResult run = Duskwork(board, {"1", "p"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(IdsOf(board.ReadFile("BBS/MSGS/GENERAL.MIX")), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_FALSE(board.Exists("BBS/MSGS/GENERAL.PKR"));
  EXPECT_FALSE(board.Exists("BBS/MSGS/GENERAL.PK2"));
}

}  // namespace
