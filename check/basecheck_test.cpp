#include "check/basecheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "maint/packer.h"
#include "platform/doserror.h"
#include "platform/drives.h"
#include "platform/hostcalls.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"
#include "store/packing.h"
#include "tests/support/messagebases.h"
#include "tests/support/quietscreen.h"
#include "tests/support/scratchtree.h"

namespace qk {
namespace {

using qt::bases::Message;

// Drive C with MSGS, GFILES and TRAP; one board, GENERAL, in BOARDS.DAT.
class BaseCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"MSGS", "GFILES", "TRAP"}) tree_.MakeDir(dir);
    tree_.WriteFile("TRAP/S1OP.LOG", "");
  }

  void WriteBase(const std::string& stem, const qt::bases::BaseBytes& base) {
    tree_.WriteFile("MSGS/" + stem + ".BRD", base.brd);
    tree_.WriteFile("MSGS/" + stem + ".MIX", base.mix);
  }
  void WriteBoard(const std::string& base_name, uint16_t max_messages) {
    auto board = qc::ZeroRecord<qs::BoardRecord>();
    board.BaseName = base_name;
    board.MaxMessages.set(max_messages);
    tree_.WriteFile("GFILES/BOARDS.DAT", qt::BytesOf(board));
  }

  Item Check(const std::string& base_name, int32_t max_messages, PackForecast* forecast = nullptr) {
    BaseTarget target;
    target.base_name = base_name;
    target.max_messages = max_messages;
    target.label = "Board #1";
    target.boards_file = "C:\\GFILES\\BOARDS.DAT";
    target.name_offset = 41;
    return CheckBase("C:\\MSGS\\", target, forecast);
  }

  // Runs the real packer over the empty EMAIL and the one board; the
  // run-time error it stops with, if any.
  std::optional<int> Pack() {
    qt::QuietScreen screen;
    try {
      qm::PackAllBases({"C:\\MSGS\\", "C:\\GFILES\\", "C:\\TRAP\\S1OP.LOG"}, screen);
    } catch (const qp::DosError& error) {
      return error.code();
    }
    return std::nullopt;
  }

  qt::ScratchTree tree_;
};

std::vector<Message> LiveMessages(int count) {
  std::vector<Message> messages;
  for (int i = 0; i < count; ++i) {
    Message message;
    message.id = 500 + static_cast<uint32_t>(i);
    message.lines = {"line of message " + std::to_string(i)};
    messages.push_back(message);
  }
  return messages;
}

// What the packer left, in the forecast's terms, from the files before and
// after: matched by MessageId, which the fixtures keep unique here.
struct Outcome {
  uint32_t kept = 0, renumbered = 0;
  int64_t reclaimed = 0;
};

Outcome Observe(const qt::bases::BaseBytes& before, const qt::ScratchTree& tree, const std::string& stem) {
  std::string brd = tree.ReadFile("MSGS/" + stem + ".BRD");
  std::string mix = tree.ReadFile("MSGS/" + stem + ".MIX");
  Outcome outcome;
  outcome.kept = static_cast<uint32_t>(mix.size() / sizeof(qs::MessageIndexEntry));
  outcome.reclaimed = static_cast<int64_t>(before.brd.size() + before.mix.size() - brd.size() - mix.size());
  size_t old_index = 0;
  for (uint32_t k = 0; k < outcome.kept; ++k) {
    qs::MessageIndexEntry now, then;
    std::memcpy(&now, mix.data() + k * sizeof now, sizeof now);
    // Kept entries keep their order: the first old entry with the same id
    // from where the last match left off is this one.
    for (;; ++old_index) {
      std::memcpy(&then, before.mix.data() + old_index * sizeof then, sizeof then);
      if (then.MessageId.get() == now.MessageId.get() && qs::IsLive(then)) break;
    }
    ++old_index;
    if (now.ReplyToIndex.get() != then.ReplyToIndex.get()) ++outcome.renumbered;
  }
  return outcome;
}

struct ForecastCase {
  const char* name;
  std::vector<Message> messages;
  uint16_t max_messages;
  uint32_t kept, dead, trimmed, renumbered;
};

std::vector<ForecastCase> ForecastCases() {
  std::vector<ForecastCase> cases;
  auto dead = LiveMessages(4);
  for (auto& m : dead) m.active = false;
  dead[2].active = true;
  dead[2].no_header = true;
  cases.push_back({"no live entry", dead, 0, 0, 4, 0, 0});
  cases.push_back({"limit 0 never trims", LiveMessages(60), 0, 60, 0, 0, 0});
  auto exact = LiveMessages(50);
  exact[3].active = false;
  cases.push_back({"exactly the limit in records", exact, 50, 49, 1, 0, 0});
  cases.push_back({"60 unprotected over 50", LiveMessages(60), 50, 50, 0, 10, 0});
  auto guarded = LiveMessages(60);
  for (int i = 0; i < 5; ++i) guarded[i].is_protected = true;
  cases.push_back({"5 oldest protected", guarded, 50, 50, 0, 10, 0});
  // Entries without a header do not use up the surplus.
  auto headerless = LiveMessages(12);
  headerless[0].no_header = true;
  headerless[1].no_header = true;
  cases.push_back({"headerless entries are not trimmed", headerless, 8, 8, 2, 2, 0});
  auto replies = LiveMessages(6);
  replies[1].active = false;
  replies[2].reply_to_id = 500, replies[2].reply_index = 0;  // kept earlier: index stays 0
  replies[3].reply_to_id = 502, replies[3].reply_index = 2;  // kept, moves to 1
  replies[4].reply_to_id = 501, replies[4].reply_index = 1;  // dropped: -1
  replies[5].reply_to_id = 599, replies[5].reply_index = 3;  // missing: -1
  cases.push_back({"replies to kept, dropped and missing", replies, 0, 5, 1, 0, 3});
  return cases;
}

TEST_F(BaseCheckTest, ForecastMatchesThePackerOnTheEdgeCases) {
  for (const ForecastCase& c : ForecastCases()) {
    SCOPED_TRACE(c.name);
    qt::bases::BaseBytes base = qt::bases::Build(c.messages, 3);
    WriteBase("GENERAL", base);
    WriteBoard("general", c.max_messages);
    PackForecast forecast;
    Check("general", c.max_messages, &forecast);
    EXPECT_FALSE(forecast.stop_code);
    EXPECT_EQ(forecast.kept, c.kept);
    EXPECT_EQ(forecast.dead, c.dead);
    EXPECT_EQ(forecast.trimmed, c.trimmed);
    EXPECT_EQ(forecast.renumbered, c.renumbered);
    ASSERT_EQ(Pack(), std::nullopt);
    Outcome outcome = Observe(base, tree_, "GENERAL");
    EXPECT_EQ(outcome.kept, forecast.kept);
    EXPECT_EQ(outcome.renumbered, forecast.renumbered);
    EXPECT_EQ(outcome.reclaimed, forecast.reclaimed());
  }
}

TEST_F(BaseCheckTest, PrivateMailLinksAreNeitherRenumberedNorReported) {
  auto messages = LiveMessages(3);
  messages[0].active = false;
  messages[2].reply_to_id = 777, messages[2].reply_index = 0;
  WriteBase("EMAIL", qt::bases::Build(messages));
  BaseTarget target;
  target.base_name = "email";
  target.label = "Private Mail";
  PackForecast forecast;
  Item item = CheckBase("C:\\MSGS\\", target, &forecast);
  EXPECT_TRUE(item.healthy());
  EXPECT_EQ(forecast.kept, 2u);
  EXPECT_EQ(forecast.renumbered, 0u);
}

TEST_F(BaseCheckTest, ForecastMatchesThePackerOnRandomBases) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::vector<Message> messages = qt::bases::RandomMessages(seed, 1 + static_cast<int>(seed * 7 % 90));
    // Unique ids, so that the outcome can be matched entry by entry.
    for (size_t i = 0; i < messages.size(); ++i) messages[i].id = 100 + static_cast<uint32_t>(i);
    qt::bases::BaseBytes base = qt::bases::Build(messages, seed % 4);
    uint16_t max_messages = static_cast<uint16_t>(seed % 3 == 0 ? 0 : seed % 40);
    WriteBase("GENERAL", base);
    WriteBoard("General", max_messages);
    PackForecast forecast;
    Check("General", max_messages, &forecast);
    ASSERT_FALSE(forecast.stop_code);
    ASSERT_EQ(Pack(), std::nullopt);
    Outcome outcome = Observe(base, tree_, "GENERAL");
    EXPECT_EQ(outcome.kept, forecast.kept);
    EXPECT_EQ(forecast.kept + forecast.trimmed + forecast.dead, forecast.entries);
    EXPECT_EQ(outcome.renumbered, forecast.renumbered);
    EXPECT_EQ(outcome.reclaimed, forecast.reclaimed());
  }
}

// Each corruption is a finding at its file and offset, and the forecast
// names the run-time error the packer then stops with (or none).
struct Corruption {
  const char* name;
  void (*damage)(qt::bases::BaseBytes& base);
  const char* file;  // "BRD" or "MIX"
  int64_t offset;
  std::optional<int> pack_error;
};

void SetEntryField(qt::bases::BaseBytes& base, size_t index, size_t offset, int32_t value, size_t width) {
  for (size_t k = 0; k < width; ++k) {
    base.mix[index * sizeof(qs::MessageIndexEntry) + offset + k] = static_cast<char>(value >> (8 * k));
  }
}

// Messages of one line of 10 characters: entry i's header at 345 * i, its
// line at 345 * i + 333.
constexpr int64_t kMessageSize = 333 + 12;

const Corruption kCorruptions[] = {
    {"HeaderPos past the end",
     [](qt::bases::BaseBytes& b) { SetEntryField(b, 1, 2, 1 << 20, 4); }, "MIX", 26 + 2, 100},
    {"negative HeaderPos", [](qt::bases::BaseBytes& b) { SetEntryField(b, 1, 2, -5, 4); }, "MIX", 26 + 2, 100},
    {"header cut by the end of the file",
     [](qt::bases::BaseBytes& b) { SetEntryField(b, 2, 2, static_cast<int32_t>(3 * kMessageSize - 100), 4); }, "MIX",
     2 * 26 + 2, 100},
    {"TextPos past the end",
     [](qt::bases::BaseBytes& b) {
       b.brd[kMessageSize + 4 + 2] = 0x7f;  // TextPos of message 1 far out
     },
     "BRD", kMessageSize + 4, 100},
    {"TextLength 2^31 - 1",
     [](qt::bases::BaseBytes& b) {
       for (int k = 0; k < 4; ++k) b.brd[kMessageSize + 8 + k] = static_cast<char>(k == 3 ? 0x7f : 0xff);
     },
     "BRD", kMessageSize + 8, 100},
    {"BRD cut in the middle of a text line", [](qt::bases::BaseBytes& b) { b.brd.resize(b.brd.size() - 4); }, "BRD",
     2 * kMessageSize + 333, 100},
    {"line without its 255", [](qt::bases::BaseBytes& b) { b.brd[kMessageSize + 333] = 'x'; }, "BRD",
     kMessageSize + 333, std::nullopt},
    {"ReplyToIndex at the wrong message",
     [](qt::bases::BaseBytes& b) {
       SetEntryField(b, 2, 10, 500, 4);  // replies to message 500 (entry 0)
       SetEntryField(b, 2, 22, 1, 2);    // but points at entry 1
     },
     "MIX", 2 * 26 + 22, std::nullopt},
    {"ReplyToIndex outside the index", [](qt::bases::BaseBytes& b) { SetEntryField(b, 1, 22, 40, 2); }, "MIX", 26 + 22,
     std::nullopt},
    {"partial entry at the end of the .MIX", [](qt::bases::BaseBytes& b) { b.mix += "xyz"; }, "MIX", 3 * 26,
     std::nullopt},
};

TEST_F(BaseCheckTest, CorruptionsAreFindingsWithFileAndOffset) {
  for (const Corruption& c : kCorruptions) {
    SCOPED_TRACE(c.name);
    auto messages = LiveMessages(3);
    for (auto& m : messages) m.lines = {"0123456789"};
    qt::bases::BaseBytes base = qt::bases::Build(messages);
    c.damage(base);
    WriteBase("GENERAL", base);
    WriteBoard("GENERAL", 0);
    PackForecast forecast;
    Item item = Check("GENERAL", 0, &forecast);
    ASSERT_EQ(item.findings.size(), 1u) << (item.findings.empty() ? "" : item.findings[1 % item.findings.size()].text);
    EXPECT_EQ(item.findings[0].file, std::string("C:\\MSGS\\GENERAL.") + c.file) << item.findings[0].text;
    EXPECT_EQ(item.findings[0].offset, c.offset) << item.findings[0].text;
    EXPECT_EQ(forecast.stop_code, c.pack_error);
    EXPECT_EQ(Pack(), c.pack_error);
  }
}

// Every truncated length of each file: never a crash, and the forecast stops
// exactly where the packer stops.
TEST_F(BaseCheckTest, EveryTruncationIsForecastAsThePackerMeetsIt) {
  auto messages = LiveMessages(3);
  messages[1].lines = {"first", "", "third line"};
  const qt::bases::BaseBytes whole = qt::bases::Build(messages, 2);
  WriteBoard("GENERAL", 0);
  for (int file = 0; file < 2; ++file) {
    size_t size = file == 0 ? whole.brd.size() : whole.mix.size();
    for (size_t length = 0; length < size; ++length) {
      SCOPED_TRACE((file == 0 ? "BRD cut to " : "MIX cut to ") + std::to_string(length));
      qt::bases::BaseBytes cut = whole;
      (file == 0 ? cut.brd : cut.mix).resize(length);
      WriteBase("GENERAL", cut);
      PackForecast forecast;
      Item item = Check("GENERAL", 0, &forecast);
      EXPECT_EQ(forecast.stop_code, Pack());
      // A cut index only loses entries; a cut text file is always a finding.
      if (file == 0) {
        EXPECT_FALSE(item.healthy());
      }
    }
  }
}

TEST_F(BaseCheckTest, MissingFilesAndRefusedNames) {
  // Neither file: a board that never had a message.
  EXPECT_TRUE(Check("GENERAL", 0).healthy());
  tree_.WriteFile("MSGS/GENERAL.BRD", "");
  Item no_index = Check("GENERAL", 0);
  ASSERT_EQ(no_index.findings.size(), 1u);
  EXPECT_EQ(no_index.findings[0].file, "C:\\MSGS\\GENERAL.MIX");
  EXPECT_EQ(no_index.findings[0].offset, -1);
  for (const char* name : {"..\\X", "A B", "C:X", "", "\\GEN"}) {
    SCOPED_TRACE(name);
    Item refused = Check(name, 0);
    ASSERT_EQ(refused.findings.size(), 1u);
    EXPECT_EQ(refused.findings[0].file, "C:\\GFILES\\BOARDS.DAT");
    EXPECT_EQ(refused.findings[0].offset, 41);
  }
}

// Only a missing pair is a board without messages: a directory that cannot
// be listed is a finding that names the file and why.
TEST_F(BaseCheckTest, AFailedListingIsAFindingNotAnEmptyBoard) {
  qp::ForgetHostNames();
  qp::seam::SetPlan({});
  qp::seam::detail::RecordCallNames();
  ASSERT_EQ(Check("GENERAL", 0).summary, "no message files yet; the pack skips it");
  const std::vector<long> listings = qp::seam::detail::CallsNamed("opendir");
  ASSERT_FALSE(listings.empty());
  for (long n : listings) {
    SCOPED_TRACE("opendir at call " + std::to_string(n));
    qp::ForgetHostNames();
    qp::seam::SetPlan({.fail_at = n, .error_number = EIO});
    Item unlisted = Check("GENERAL", 0);
    qp::seam::Reset();
    EXPECT_NE(unlisted.summary, "no message files yet; the pack skips it");
    ASSERT_EQ(unlisted.findings.size(), 1u);
    EXPECT_TRUE(unlisted.findings[0].file.starts_with("C:\\MSGS\\GENERAL.")) << unlisted.findings[0].file;
    EXPECT_EQ(unlisted.findings[0].text, "can't be opened: access is denied");
  }
}

// What a crash left beside a marker is read as the packer reads it: the
// forecast is of the pair the next run packs, and a half-replaced base names
// the command that completes it.
TEST_F(BaseCheckTest, AnInterruptedPackIsForecastByThePackersRule) {
  const qt::bases::BaseBytes old_pair = qt::bases::Build(LiveMessages(5));
  auto newer = LiveMessages(3);
  newer[0].active = false;
  const qt::bases::BaseBytes work = qt::bases::Build(newer);
  struct Case {
    const char* what;
    std::string brd, mix;
    const std::string* pk1;
    const std::string* pk2;
    uint32_t kept;
    const char* says;
  };
  const std::vector<Case> cases{
      {"no rename yet", old_pair.brd, old_pair.mix, &work.brd, &work.mix, 5, "the old pair, which is whole"},
      {"the .BRD renamed", work.brd, old_pair.mix, nullptr, &work.mix, 2, "half-replaced"},
      {"the .MIX renamed first", old_pair.brd, work.mix, &work.brd, nullptr, 2, "half-replaced"},
      {"both renamed", work.brd, work.mix, nullptr, nullptr, 2, "left its marker behind"},
  };
  WriteBoard("GENERAL", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* ext : {"PK1", "PK2"}) std::filesystem::remove(std::filesystem::path(tree_.root()) / "MSGS" / ("GENERAL." + std::string(ext)));
    WriteBase("GENERAL", {c.brd, c.mix});
    if (c.pk1) tree_.WriteFile("MSGS/GENERAL.PK1", *c.pk1);
    if (c.pk2) tree_.WriteFile("MSGS/GENERAL.PK2", *c.pk2);
    tree_.WriteFile("MSGS/GENERAL.PKR", "");
    PackForecast forecast;
    Item item = Check("GENERAL", 0, &forecast);
    ASSERT_EQ(item.findings.size(), 1u);
    EXPECT_EQ(item.findings[0].file, "C:\\MSGS\\GENERAL.PKR");
    EXPECT_NE(item.findings[0].text.find(c.says), std::string::npos) << item.findings[0].text;
    if (std::string(c.says) == "half-replaced") {
      EXPECT_NE(item.findings[0].text.find("`duskwork 1`"), std::string::npos) << item.findings[0].text;
    }
    EXPECT_EQ(forecast.kept, c.kept);
    ASSERT_EQ(Pack(), std::nullopt);
    EXPECT_EQ(tree_.ReadFile("MSGS/GENERAL.MIX").size(), c.kept * sizeof(qs::MessageIndexEntry));
    EXPECT_EQ(tree_.ReadFile("MSGS/GENERAL.BRD").size(), static_cast<size_t>(forecast.packed_brd_size));
  }
}

// The pack passes a read-only .BRD over: nothing trimmed, nothing reclaimed.
TEST_F(BaseCheckTest, AReadOnlyBrdIsForecastAsSkipped) {
  auto messages = LiveMessages(8);
  messages[2].active = false;
  const qt::bases::BaseBytes base = qt::bases::Build(messages, 4);
  WriteBase("GENERAL", base);
  WriteBoard("GENERAL", 3);
  std::filesystem::permissions(std::filesystem::path(tree_.root()) / "MSGS" / "GENERAL.BRD", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  PackForecast forecast;
  Item item = Check("GENERAL", 3, &forecast);
  EXPECT_TRUE(forecast.skipped);
  EXPECT_EQ(forecast.trimmed, 0u);
  EXPECT_EQ(forecast.reclaimed(), 0);
  EXPECT_NE(item.summary.find("skips it"), std::string::npos) << item.summary;
  ASSERT_EQ(Pack(), std::nullopt);
  EXPECT_EQ(tree_.ReadFile("MSGS/GENERAL.MIX"), base.mix);
  EXPECT_EQ(tree_.ReadFile("MSGS/GENERAL.BRD"), base.brd);
}

// With its .BRD read-only too, a read-only .MIX is never reached: the pack
// skips the base and goes on.
TEST_F(BaseCheckTest, AReadOnlyMixBesideAReadOnlyBrdIsNoStop) {
  WriteBase("GENERAL", qt::bases::Build(LiveMessages(3), 4));
  WriteBoard("GENERAL", 3);
  for (const char* file : {"GENERAL.BRD", "GENERAL.MIX"}) {
    std::filesystem::permissions(std::filesystem::path(tree_.root()) / "MSGS" / file,
                                 std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  }
  PackForecast forecast;
  Item item = Check("GENERAL", 3, &forecast);
  EXPECT_TRUE(forecast.skipped);
  for (const auto& finding : item.findings) EXPECT_EQ(finding.text.find("stops"), std::string::npos) << finding.text;
}

}  // namespace
}  // namespace qk
