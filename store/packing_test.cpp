#include "store/packing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/recordfile.h"
#include "tests/support/messagebases.h"
#include "tests/support/scratchtree.h"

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

// The table against the plain rule over thousands of entries: ids seen
// twice, replies to earlier, later and unknown ids, and a table that grows
// from its smallest size or is made for the base at once.
TEST(Packing, LinksMatchASearchOfTheNewIndexOnManyEntries) {
  std::mt19937 random(7);
  for (uint32_t room : {0u, 6000u}) {
    LinkRenumberer links(false, room);
    std::map<uint32_t, uint32_t> first_of_id;
    for (uint32_t next = 0; next < 6000; ++next) {
      // Ids spread as a board numbers them, with the steps of a power of two
      // that would pile into a few slots of a poor table.
      const uint32_t id = random() % 3 == 0 ? (random() % 64) << 20 : 5000 + random() % 4000;
      const uint32_t to = random() % 2 == 0 ? id - 1 : 5000 + random() % 5000;
      const MessageIndexEntry entry = Reply(id, to, static_cast<int16_t>(random() % 100));
      const auto found = first_of_id.find(to);
      const int16_t expected = next == 0 ? entry.ReplyToIndex.get()
                                         : (found == first_of_id.end() ? int16_t{-1} : static_cast<int16_t>(found->second));
      ASSERT_EQ(links.Place(entry, next), expected) << "entry " << next;
      first_of_id.try_emplace(id, next);
    }
  }
}

// The text moves whole lines, a line without its mark rebuilt from the line
// buffer of the message, through readers whose buffer is barely a line (the
// lines and the line buffer cross every refill) or not even that.
TEST(Packing, TextCopiesAcrossTheReadersBuffer) {
  std::mt19937 random(11);
  struct Text {
    int32_t length;
    std::string expected;
    bool verbatim;
  };
  std::string stored;
  std::vector<Text> texts;
  for (int m = 0; m < 300; ++m) {
    uint8_t line[255] = {};
    Text text{0, "", true};
    for (int k = static_cast<int>(random() % 12); k >= 0; --k) {
      uint8_t length = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random() % 255);
      if (random() % 5 == 0 && length != 255) {  // 255 would be the mark itself
        stored += static_cast<char>(length);
        text.verbatim = false;
      } else {
        stored += '\xff';
        stored += static_cast<char>(length);
        for (int c = 0; c < length; ++c) line[c] = static_cast<uint8_t>('a' + random() % 26);
        stored.append(reinterpret_cast<const char*>(line), length);
      }
      text.expected += '\xff';
      text.expected += static_cast<char>(length);
      text.expected.append(reinterpret_cast<const char*>(line), length);
      text.length += length + 2;
    }
    // A stated length short of the last line still takes it whole.
    text.length -= static_cast<int32_t>(random() % 2);
    texts.push_back(text);
  }
  qt::ScratchTree tree;
  tree.WriteFile("TEXT.BRD", stored);
  for (size_t capacity : {size_t{16}, size_t{257}, size_t{300}, size_t{4096}, size_t{65536}}) {
    SCOPED_TRACE("buffer " + std::to_string(capacity));
    qp::DosFile in = qp::DosFile::Open("C:\\TEXT.BRD", qp::OpenMode::kRead);
    qp::DosFile out = qp::DosFile::Create("C:\\COPY.BRD");
    qp::BufferedReader reader(in, capacity);
    qp::BufferedWriter writer(out, capacity);
    std::string expected;
    for (const Text& text : texts) {
      bool verbatim = true;
      EXPECT_EQ(TransferText(reader, &writer, text.length, &verbatim), static_cast<int64_t>(text.expected.size()));
      EXPECT_EQ(verbatim, text.verbatim);
      expected += text.expected;
    }
    EXPECT_EQ(reader.Position(), static_cast<int64_t>(stored.size()));
    writer.Flush();
    out.Close();
    EXPECT_EQ(tree.ReadFile("COPY.BRD"), expected);
  }
}

}  // namespace
}  // namespace qs

namespace qs {
namespace {

// The whole board's forecast: which listing's pack marks the night's own
// index in place (what the keep step must copy), and what each gives back.
TEST(PackForecast, ListingsOfOneBaseChainAndOnlyTheFirstChangeMarksInPlace) {
  std::vector<qt::bases::Message> messages(10);
  for (size_t i = 0; i < messages.size(); ++i) {
    messages[i].id = 100 + static_cast<uint32_t>(i);
    messages[i].lines = {"line " + std::to_string(i)};
  }
  const qt::bases::BaseBytes compact = qt::bases::Build(messages);
  using Kind = PackForecast::Kind;
  struct Row {
    const char* name;
    std::vector<int32_t> limits;  // of each listing of GENERAL
    bool read_only;
    std::vector<Kind> kinds;
    std::vector<bool> marks;
    std::vector<uint32_t> kept;
  };
  const Row rows[] = {
      {"nothing to do", {0}, false, {Kind::kUnchanged}, {false}, {10}},
      {"a trim", {6}, false, {Kind::kPacked}, {true}, {6}},
      {"a read-only .BRD", {6}, true, {Kind::kSkipped}, {false}, {10}},
      {"left alone, then trimmed", {0, 6}, false, {Kind::kUnchanged, Kind::kPacked}, {false, true}, {10, 6}},
      {"trimmed, then trimmed again", {6, 3}, false, {Kind::kPacked, Kind::kPacked}, {true, false}, {6, 3}},
      {"read-only, listed twice", {6, 3}, true, {Kind::kSkipped, Kind::kSkipped}, {false, false}, {10, 10}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qt::ScratchTree tree;
    tree.MakeDir("MSGS");
    tree.WriteFile("MSGS/GENERAL.BRD", compact.brd);
    tree.WriteFile("MSGS/GENERAL.MIX", compact.mix);
    if (row.read_only) std::filesystem::permissions(tree.Host("MSGS/GENERAL.BRD"), std::filesystem::perms::owner_read);
    std::vector<PackListing> listings{{"email", 0}};
    for (int32_t limit : row.limits) listings.push_back({"general", limit});
    const BoardPackForecast board = ForecastPack("C:\\MSGS\\", listings);
    ASSERT_EQ(board.listings.size(), listings.size());
    EXPECT_EQ(board.listings[0].kind, Kind::kNoFiles);
    int64_t reclaimed = 0;
    for (size_t i = 0; i < row.limits.size(); ++i) {
      const PackForecast& f = board.listings[i + 1];
      EXPECT_EQ(f.kind, row.kinds[i]) << i;
      EXPECT_EQ(f.marks_in_place, row.marks[i]) << i;
      EXPECT_EQ(f.kept, row.kept[i]) << i;
      EXPECT_EQ(f.earlier, i);
      reclaimed += f.reclaimed();
    }
    EXPECT_EQ(board.reclaimed(), reclaimed);
    // The bytes the last listing leaves, against the pair the night starts from.
    const PackForecast& last = board.listings.back();
    EXPECT_EQ(board.reclaimed(), static_cast<int64_t>(compact.brd.size() + compact.mix.size()) -
                                     last.packed_brd_size - last.packed_mix_size);
    EXPECT_FALSE(board.refused);
    EXPECT_EQ(TrimmingMarksInPlace("C:\\MSGS\\", {"general", row.limits.front()}), row.marks.front());
  }
}

// The night's proof opens every .MIX of a base it does not pass over: one
// that is missing stops the run before it changes anything.
TEST(PackForecast, AMissingIndexStopsThePackBeforeItStarts) {
  qt::ScratchTree tree;
  tree.MakeDir("MSGS");
  tree.WriteFile("MSGS/GENERAL.BRD", "x");
  const BoardPackForecast board = ForecastPack("C:\\MSGS\\", {{"email", 0}, {"GENERAL", 5}, {"NONE", 5}});
  EXPECT_EQ(board.listings[1].kind, PackForecast::Kind::kRefused);
  ASSERT_TRUE(board.listings[1].error);
  EXPECT_EQ(board.listings[1].error->code(), 2);
  EXPECT_EQ(board.listings[2].kind, PackForecast::Kind::kNoFiles);
  EXPECT_TRUE(board.refused);
  EXPECT_EQ(board.reclaimed(), 0);
  // A read-only .BRD is passed over whatever stands as its .MIX (here a
  // directory the forecast cannot read): it gives nothing back.
  tree.WriteFile("MSGS/ALONE.BRD", "xyz");
  tree.MakeDir("MSGS/ALONE.MIX");
  std::filesystem::permissions(tree.Host("MSGS/ALONE.BRD"), std::filesystem::perms::owner_read);
  const BoardPackForecast alone = ForecastPack("C:\\MSGS\\", {{"email", 0}, {"ALONE", 5}});
  EXPECT_EQ(alone.listings[1].kind, PackForecast::Kind::kSkipped);
  EXPECT_EQ(alone.listings[1].reclaimed(), 0);
  EXPECT_FALSE(alone.refused);
  EXPECT_EQ(alone.reclaimed(), 0);
  EXPECT_FALSE(ForecastPack("C:\\MSGS\\", {{"email", 0}}, false).listings.empty());
  EXPECT_TRUE(ForecastPack("C:\\MSGS\\", {{"email", 0}}, false).refused);
}

}  // namespace
}  // namespace qs
