#include "store/packing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/recordfile.h"

namespace qs {
namespace {

MessageIndexEntry Entry(uint32_t id, bool active = true, int32_t header_pos = 0, bool protect = false) {
  MessageIndexEntry entry = qc::ZeroRecord<MessageIndexEntry>();
  entry.MessageId.set(id);
  entry.HeaderPos.set(header_pos);
  if (active) entry.EntryFlags.insert(kActive);
  if (protect) entry.EntryFlags.insert(kProtected);
  return entry;
}

MessageIndexEntry Reply(uint32_t id, uint32_t to_id, int16_t index) {
  MessageIndexEntry entry = Entry(id);
  entry.ReplyToId.set(to_id);
  entry.ReplyToIndex.set(index);
  return entry;
}

TEST(Packing, PackableStems) {
  struct Case {
    const char* stem;
    bool packable;
  };
  for (const Case& c : {Case{"GENERAL", true}, Case{"EMAIL", true}, Case{"A1_-$", true}, Case{"", false},
                        Case{"A B", false}, Case{"..\\OUT", false}, Case{"..", false}, Case{"A/B", false},
                        Case{"C:X", false}, Case{"GEN.X", false}, Case{"NINECHARS", false}, Case{"A*", false},
                        Case{"A?", false}, Case{"A\x01", false}}) {
    EXPECT_EQ(IsPackableStem(c.stem), c.packable) << c.stem;
  }
  EXPECT_EQ(BaseStem("email"), "EMAIL");
  EXPECT_TRUE(IsPrivateMailStem(BaseStem("eMail")));
  EXPECT_FALSE(IsPrivateMailStem("EMAIL2"));
}

TEST(Packing, LiveMeansActiveWithAHeader) {
  EXPECT_TRUE(IsLive(Entry(1)));
  EXPECT_FALSE(IsLive(Entry(1, true, -1, true)));
  EXPECT_FALSE(IsLive(Entry(1, false, 400)));
  EXPECT_TRUE(IsLive(Entry(1, true, -2)));  // a bad position is a message; the copy reports it
}

TEST(Packing, TrimmingTakesTheOldestUnprotectedLiveEntries) {
  EXPECT_FALSE(TrimmingApplies(50, 50));
  EXPECT_FALSE(TrimmingApplies(70000, 0));
  EXPECT_TRUE(TrimmingApplies(51, 50));
  EXPECT_EQ(TrimSurplus(40, 50), 0);
  EXPECT_EQ(TrimSurplus(60, 50), 10);

  std::vector<MessageIndexEntry> entries{Entry(1, true, 0, true), Entry(2, true, -1), Entry(3, false),
                                         Entry(4), Entry(5), Entry(6)};
  Trimmer trimmer(2);
  std::vector<bool> taken;
  for (MessageIndexEntry& entry : entries) taken.push_back(trimmer.Take(entry));
  EXPECT_EQ(taken, (std::vector<bool>{false, false, false, true, true, false}));
  EXPECT_TRUE(trimmer.done());
  EXPECT_FALSE(entries[3].EntryFlags.contains(kActive));
  EXPECT_TRUE(entries[5].EntryFlags.contains(kActive));
  EXPECT_TRUE(entries[1].EntryFlags.contains(kActive));  // left as it was
}

TEST(Packing, LinksPointAtTheFirstCopiedEntryWithTheId) {
  LinkRenumberer links(false);
  struct Step {
    MessageIndexEntry entry;
    int16_t stored;
  };
  const std::vector<Step> steps{
      {Reply(10, 99, 5), 5},   // the first entry keeps its value
      {Reply(11, 10, 7), 0},   // to a copied entry
      {Reply(11, 11, 3), 1},   // the id twice: the first of them
      {Reply(12, 11, 0), 1},
      {Reply(13, 14, 2), -1},  // to a later entry
      {Reply(14, 3, 2), -1},   // to one never copied
      {Reply(15, 10, -1), -1}, // no link recorded: left alone
  };
  uint32_t next = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(links.Place(step.entry, next++), step.stored) << step.entry.MessageId.get();
  }
}

TEST(Packing, PrivateMailAndIndexesBeyond16BitsKeepOrDropTheLink) {
  LinkRenumberer mail(true);
  mail.Place(Entry(1), 0);
  EXPECT_EQ(mail.Place(Reply(2, 1, 9), 1), 9);
  EXPECT_FALSE(mail.changed());

  LinkRenumberer board(false);
  board.Place(Entry(1), 0);
  board.Place(Entry(2), 32767);
  board.Place(Entry(3), 32768);
  EXPECT_EQ(board.Place(Reply(4, 2, 0), 40000), 32767);
  EXPECT_EQ(board.Place(Reply(5, 3, 0), 40001), -1);
  EXPECT_TRUE(board.changed());
}

}  // namespace
}  // namespace qs
