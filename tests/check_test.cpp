// End-to-end runs of quarnell-check: its forecast against what `duskwork 1 p`
// then does, the corrupt files it must name, and that it changes nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/packing.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/messagebases.h"

namespace {
namespace fs = std::filesystem;
using qt::bases::Message;

using namespace qt::layout;
using qt::kNow;

using qt::AgeBoard;
using qt::BytesOf;
using qt::StampedSnapshot;

qs::StatusRecord DefaultStatus() {
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = qt::kYesterday;
  return status;
}

struct BoardLine {
  std::string base_name;
  uint16_t max_messages;
};

// A healthy board of `users` users with the given boards and no bases yet.
void MakeBoard(const qt::Board& board, int users, const std::vector<BoardLine>& boards) {
  qt::MakeInstalledDirs(board);
  board.WriteFile(kStatus, BytesOf(DefaultStatus()));
  qs::UserRecord user = qt::InstalledSysop();
  std::string user_list = BytesOf(user), names;
  for (int n = 1; n <= users; ++n) {
    user.UserName = n == 1 ? std::string("SYSOP") : "USER " + std::to_string(n);
    user_list += BytesOf(user);
    qs::NameIndexEntry entry = qs::BuildDefaultNameEntry();
    entry.UserName = user.UserName.str();
    entry.UserNumber.set(static_cast<int16_t>(n));
    names += BytesOf(entry);
  }
  board.WriteFile(kUsers, user_list);
  board.WriteFile(kNames, names);
  board.WriteFile(kHistory, BytesOf(qs::BuildDefaultDayHistory()));
  std::string boards_dat;
  for (const BoardLine& target : boards) {
    auto record = qc::ZeroRecord<qs::BoardRecord>();
    record.BaseName = target.base_name;
    record.MaxMessages.set(target.max_messages);
    boards_dat += BytesOf(record);
  }
  board.WriteFile(kBoards, boards_dat);
  board.WriteFile("BBS/TRAP/S1OP.LOG", "night\r\n");
}

void WriteBase(const qt::Board& board, const std::string& stem, const qt::bases::BaseBytes& base) {
  board.WriteFile(kMsgs + stem + ".BRD", base.brd);
  board.WriteFile(kMsgs + stem + ".MIX", base.mix);
}

qt::RunResult Check(const qt::Board& board, std::vector<std::string> args = {}) {
  return board.Run("quarnell-check", std::move(args), "BBS");
}

// A number among the facts of the item named `item` in the --json output.
int64_t JsonFact(const std::string& json, const std::string& item, const std::string& key) {
  size_t at = json.find("\"name\": \"" + item + "\"");
  EXPECT_NE(at, std::string::npos) << item;
  if (at == std::string::npos) return -1;
  size_t facts = json.find("\"facts\": {", at);
  size_t end = json.find('}', facts);
  size_t field = json.find("\"" + key + "\": ", facts);
  EXPECT_LT(field, end) << item << " " << key;
  if (field >= end) return -1;
  return std::stoll(json.substr(field + key.size() + 4));
}

struct Figures {
  int64_t kept = 0, dead = 0, trimmed = 0, renumbered = 0, reclaimed = 0;
  bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Figures& f) {
  return out << "kept " << f.kept << " dead " << f.dead << " trimmed " << f.trimmed << " renumbered "
             << f.renumbered << " reclaimed " << f.reclaimed;
}

qs::MessageIndexEntry EntryAt(const std::string& mix, size_t n) {
  qs::MessageIndexEntry entry;
  std::memcpy(&entry, mix.data() + n * sizeof entry, sizeof entry);
  return entry;
}

// What the pack did, from the pair before and after. Ids are unique in these
// bases, so each kept entry is found again by its MessageId.
Figures Observed(const qt::bases::BaseBytes& before, const std::string& brd, const std::string& mix) {
  Figures f;
  size_t entries = before.mix.size() / sizeof(qs::MessageIndexEntry);
  std::map<uint32_t, qs::MessageIndexEntry> old_by_id;
  int64_t live = 0;
  for (size_t i = 0; i < entries; ++i) {
    qs::MessageIndexEntry entry = EntryAt(before.mix, i);
    live += qs::IsLive(entry) ? 1 : 0;
    old_by_id[entry.MessageId.get()] = entry;
  }
  f.kept = static_cast<int64_t>(mix.size() / sizeof(qs::MessageIndexEntry));
  f.dead = static_cast<int64_t>(entries) - live;
  f.trimmed = live - f.kept;
  for (int64_t k = 0; k < f.kept; ++k) {
    qs::MessageIndexEntry now = EntryAt(mix, static_cast<size_t>(k));
    if (now.ReplyToIndex.get() != old_by_id[now.MessageId.get()].ReplyToIndex.get()) ++f.renumbered;
  }
  f.reclaimed = static_cast<int64_t>(before.brd.size() + before.mix.size() - brd.size() - mix.size());
  return f;
}

Figures Forecast(const std::string& json, const std::string& item) {
  return {JsonFact(json, item, "pack_keeps"), JsonFact(json, item, "pack_drops_dead"),
          JsonFact(json, item, "pack_trims"), JsonFact(json, item, "pack_renumbers"),
          JsonFact(json, item, "pack_reclaims_bytes")};
}

TEST(CheckProgram, ForecastEqualsWhatTheNextPackDoes) {
  Figures totals;  // so that every kind of decision is shown to happen
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    qt::Board board;
    std::vector<BoardLine> boards = {{"general", static_cast<uint16_t>(seed * 5)}, {"Files", 0}, {"CHAT", 30}};
    MakeBoard(board, 3, boards);
    std::map<std::string, qt::bases::BaseBytes> before;
    uint32_t variant = 0;
    for (const std::string stem : {"EMAIL", "GENERAL", "FILES", "CHAT"}) {
      std::vector<Message> messages = qt::bases::RandomMessages(seed * 10 + ++variant, 20 + (seed * 37) % 150);
      for (size_t i = 0; i < messages.size(); ++i) messages[i].id = 1000 + static_cast<uint32_t>(i);
      before[stem] = qt::bases::Build(messages, seed % 3);
      WriteBase(board, stem, before[stem]);
    }
    qt::RunResult check = Check(board, {"--json"});
    ASSERT_NE(check.exit_code, 2) << check.err;
    qt::RunResult pack = board.Run("duskwork", {"1", "p"}, "BBS", kNow);
    ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    const std::map<std::string, std::string> labels = {
        {"EMAIL", "Private Mail EMAIL"}, {"GENERAL", "Board #1 GENERAL"}, {"FILES", "Board #2 FILES"},
        {"CHAT", "Board #3 CHAT"}};
    for (const auto& [stem, label] : labels) {
      SCOPED_TRACE(stem);
      Figures done = Observed(before[stem], board.ReadFile(kMsgs + stem + ".BRD"), board.ReadFile(kMsgs + stem + ".MIX"));
      EXPECT_EQ(Forecast(check.out, label), done);
      totals.dead += done.dead, totals.trimmed += done.trimmed, totals.renumbered += done.renumbered;
    }
  }
  EXPECT_GT(totals.dead, 0);
  EXPECT_GT(totals.trimmed, 0);
  EXPECT_GT(totals.renumbered, 0);
}

// A base the board list names twice is packed twice in one run, the second
// time from what the first left; a read-only .BRD is passed over.
TEST(CheckProgram, ABaseListedTwiceAndAReadOnlyBaseAreForecastAsThePackGoes) {
  qt::Board board;
  MakeBoard(board, 2, {{"general", 40}, {"CHAT", 5}, {"GENERAL", 12}});
  std::vector<Message> messages = qt::bases::RandomMessages(31, 90);
  for (size_t i = 0; i < messages.size(); ++i) messages[i].id = 1000 + static_cast<uint32_t>(i);
  const qt::bases::BaseBytes general = qt::bases::Build(messages, 2);
  const qt::bases::BaseBytes chat = qt::bases::Build(qt::bases::RandomMessages(32, 30), 3);
  WriteBase(board, "GENERAL", general);
  WriteBase(board, "CHAT", chat);
  WriteBase(board, "EMAIL", {});
  ::chmod(board.Path(std::string(kMsgs) + "CHAT.BRD").c_str(), 0444);

  qt::RunResult check = Check(board, {"--json"});
  ASSERT_NE(check.exit_code, 2) << check.err;
  qt::RunResult pack = board.Run("duskwork", {"1", "p"}, "BBS", kNow);
  ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;

  const Figures first = Forecast(check.out, "Board #1 GENERAL");
  const Figures second = Forecast(check.out, "Board #3 GENERAL");
  const Figures done =
      Observed(general, board.ReadFile(std::string(kMsgs) + "GENERAL.BRD"), board.ReadFile(std::string(kMsgs) + "GENERAL.MIX"));
  EXPECT_EQ(second.kept, done.kept);
  EXPECT_EQ(second.dead, 0);
  EXPECT_EQ(first.dead, done.dead);
  EXPECT_EQ(first.trimmed + second.trimmed, done.trimmed);
  EXPECT_GT(second.trimmed, 0) << check.out;
  EXPECT_EQ(first.reclaimed + second.reclaimed, done.reclaimed);
  EXPECT_EQ(JsonFact(check.out, "Board #3 GENERAL", "packed_earlier_in_run"), 1) << check.out;

  const Figures skipped = Forecast(check.out, "Board #2 CHAT");
  EXPECT_EQ(skipped.trimmed, 0);
  EXPECT_EQ(skipped.reclaimed, 0);
  EXPECT_EQ(board.ReadFile(std::string(kMsgs) + "CHAT.MIX"), chat.mix);
  EXPECT_NE(check.out.find("skips it: its .BRD is read-only"), std::string::npos) << check.out;
}

// One row of damage a board meets. The check must name the file and, where
// the damage sits at a place in the file, the offset.
struct BadInput {
  const char* name;
  void (*damage)(const qt::Board& board);
  int exit_code;
  const char* expected;  // a text the output holds
};

qt::bases::BaseBytes ThreeMessages() {
  std::vector<Message> messages(3);
  for (int i = 0; i < 3; ++i) {
    messages[static_cast<size_t>(i)].id = 10 + static_cast<uint32_t>(i);
    messages[static_cast<size_t>(i)].lines = {"0123456789"};
  }
  return qt::bases::Build(messages);
}

void WriteGeneral(const qt::Board& board, void (*change)(qt::bases::BaseBytes&)) {
  qt::bases::BaseBytes base = ThreeMessages();
  change(base);
  WriteBase(board, "GENERAL", base);
}

void BoardNamed(const qt::Board& board, const char* name) {
  auto record = qc::ZeroRecord<qs::BoardRecord>();
  record.BaseName = name;
  board.WriteFile(kBoards, BytesOf(record));
}

void SetHeaderPos(qt::bases::BaseBytes& base, int32_t value) {
  auto entry = EntryAt(base.mix, 1);
  entry.HeaderPos.set(value);
  std::memcpy(base.mix.data() + sizeof entry, &entry, sizeof entry);
}

const BadInput kBadInputs[] = {
    {"STATUS.DAT of 0 bytes", [](const qt::Board& b) { b.WriteFile(kStatus, ""); }, 1,
     "C:\\BBS\\STATUS.DAT at offset 0: is 0 bytes"},
    {"STATUS.DAT of 100 bytes",
     [](const qt::Board& b) { b.WriteFile(kStatus, b.ReadFile(kStatus).substr(0, 100)); }, 1,
     "C:\\BBS\\STATUS.DAT at offset 0: is 100 bytes"},
    {"STATUS.DAT of 5745 bytes",
     [](const qt::Board& b) { b.WriteFile(kStatus, b.ReadFile(kStatus).substr(0, 5745)); }, 1,
     "C:\\BBS\\STATUS.DAT at offset 0: is 5745 bytes"},
    {"STATUS.DAT with more than one record",
     [](const qt::Board& b) { b.WriteFile(kStatus, b.ReadFile(kStatus) + "x"); }, 1,
     "C:\\BBS\\STATUS.DAT at offset 5746: is 5747 bytes"},
    {"USER.LST with a partial record", [](const qt::Board& b) { b.WriteFile(kUsers, b.ReadFile(kUsers) + "abc"); },
     1, "C:\\BBS\\GFILES\\USER.LST at offset 3572: partial record of 3 bytes"},
    {"ZLOG.DAT with a partial record",
     [](const qt::Board& b) { b.WriteFile(kHistory, b.ReadFile(kHistory) + "abcd"); }, 1,
     "C:\\BBS\\GFILES\\ZLOG.DAT at offset 90: partial record of 4 bytes"},
    {"NAMES.LST entry naming another user",
     [](const qt::Board& b) {
       std::string names = b.ReadFile(kNames);
       names[39 + 1] = 'X';
       b.WriteFile(kNames, names);
     },
     1, "C:\\BBS\\GFILES\\NAMES.LST at offset 39: entry 1"},
    {"NAMES.LST entry pointing past the users",
     [](const qt::Board& b) {
       std::string names = b.ReadFile(kNames);
       names[2 * 39 + 37] = 9;
       b.WriteFile(kNames, names);
     },
     1, "C:\\BBS\\GFILES\\NAMES.LST at offset 115: entry 2 (\"USER 3\"): UserNumber 9 is no user"},
    {"BaseName ..\\", [](const qt::Board& b) { BoardNamed(b, "..\\X"); }, 1,
     "C:\\BBS\\GFILES\\BOARDS.DAT at offset 41: Board #1: BaseName"},
    {"BaseName \\", [](const qt::Board& b) { BoardNamed(b, "\\X"); }, 1, "BOARDS.DAT at offset 41"},
    {"BaseName :", [](const qt::Board& b) { BoardNamed(b, "C:X"); }, 1, "BOARDS.DAT at offset 41"},
    {"BaseName with a blank", [](const qt::Board& b) { BoardNamed(b, "GEN X"); }, 1, "BOARDS.DAT at offset 41"},
    {"HeaderPos past the end",
     [](const qt::Board& b) { WriteGeneral(b, [](qt::bases::BaseBytes& base) { SetHeaderPos(base, 1 << 24); }); },
     1, "C:\\BBS\\MSGS\\GENERAL.MIX at offset 28: entry 1: HeaderPos 16777216"},
    {"negative HeaderPos",
     [](const qt::Board& b) { WriteGeneral(b, [](qt::bases::BaseBytes& base) { SetHeaderPos(base, -7); }); }, 1,
     "C:\\BBS\\MSGS\\GENERAL.MIX at offset 28: entry 1: HeaderPos -7 is negative"},
    {".BRD cut in the middle of a text line",
     [](const qt::Board& b) {
       WriteGeneral(b, [](qt::bases::BaseBytes& base) { base.brd.resize(base.brd.size() - 5); });
     },
     1, "C:\\BBS\\MSGS\\GENERAL.BRD at offset 1023: entry 2: a text line of 10 characters is cut off"},
    {"TextLength 2^31 - 1",
     [](const qt::Board& b) {
       WriteGeneral(b, [](qt::bases::BaseBytes& base) {
         const char length[] = {'\xff', '\xff', '\xff', '\x7f'};
         std::memcpy(base.brd.data() + 345 + 8, length, 4);
       });
     },
     1, "C:\\BBS\\MSGS\\GENERAL.BRD at offset 353: entry 1: TextLength 2147483647"},
    {".MIX missing beside its .BRD",
     [](const qt::Board& b) { fs::remove(b.Path(std::string(kMsgs) + "GENERAL.MIX")); }, 1,
     "C:\\BBS\\MSGS\\GENERAL.MIX: can't be opened: it is missing"},
    {"TrapPath to a missing directory", [](const qt::Board& b) { fs::remove_all(b.Path("BBS/TRAP")); }, 1,
     "C:\\BBS\\STATUS.DAT at offset 240: TrapPath \"C:\\BBS\\TRAP\\\" does not resolve"},
    {"read-only USER.LST", [](const qt::Board& b) { ::chmod(b.Path(kUsers).c_str(), 0444); }, 1,
     "C:\\BBS\\GFILES\\USER.LST: is read-only"},
    {"read-only STATUS.DAT", [](const qt::Board& b) { ::chmod(b.Path(kStatus).c_str(), 0444); }, 1,
     "C:\\BBS\\STATUS.DAT: is read-only; every duskwork run stops at the start with \"Unable to find STATUS.DAT\" "
     "and exit code 254"},
    {"no STATUS.DAT", [](const qt::Board& b) { fs::remove(b.Path(kStatus)); }, 2, ""},
};

TEST(CheckProgram, BadInputIsAFindingWithFileAndOffsetAndChangesNothing) {
  for (const BadInput& row : kBadInputs) {
    SCOPED_TRACE(row.name);
    qt::Board board;
    MakeBoard(board, 3, {{"GENERAL", 50}});
    WriteBase(board, "GENERAL", ThreeMessages());
    WriteBase(board, "EMAIL", ThreeMessages());
    row.damage(board);
    AgeBoard(board);
    auto before = StampedSnapshot(board);
    qt::RunResult plain = Check(board);
    qt::RunResult json = Check(board, {"--json"});
    EXPECT_EQ(plain.exit_code, row.exit_code) << plain.out << plain.err;
    EXPECT_EQ(json.exit_code, row.exit_code);
    EXPECT_NE(plain.out.find(row.expected), std::string::npos) << plain.out;
    if (row.exit_code == 2) {
      EXPECT_NE(plain.err.find("cannot check"), std::string::npos) << plain.err;
    }
    EXPECT_TRUE(StampedSnapshot(board) == before) << "the check changed the board";
  }
}

// An immutable file refuses writing to root too, as a read-only one does:
// the check must forecast it the same way (the run stops, the pack skips);
// an immutable directory the night writes in stops the night as well.
TEST(CheckProgram, AnImmutableFileIsForecastAsAReadOnlyOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "file attributes are root's to set";
  const struct {
    std::string file;
    std::string expected;
  } rows[] = {
      {kStatus, "C:\\BBS\\STATUS.DAT: is read-only; every duskwork run stops at the start"},
      {kUsers, "C:\\BBS\\GFILES\\USER.LST: is read-only"},
      {std::string(kMsgs) + "GENERAL.BRD", "skips it: its .BRD is read-only"},
      {std::string(kMsgs) + "GENERAL.MIX", "C:\\BBS\\MSGS\\GENERAL.MIX: is read-only; the next pack stops"},
      {"BBS", "C:\\BBS\\STATUS.DAT: lies in C:\\BBS, which refuses every change"},
      {"BBS/GFILES", "GfilesPath \"C:\\BBS\\GFILES\\\" refuses every change"},
      {"BBS/TRAP", "TrapPath \"C:\\BBS\\TRAP\\\" refuses every change"},
      {"BBS/MSGS", "MsgsPath \"C:\\BBS\\MSGS\\\" refuses every change"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    qt::Board board;
    MakeBoard(board, 3, {{"GENERAL", 50}});
    WriteBase(board, "GENERAL", ThreeMessages());
    WriteBase(board, "EMAIL", ThreeMessages());
    const std::string path = board.Path(row.file);
    ASSERT_EQ(std::system(("chattr +i '" + path + "'").c_str()), 0);
    qt::RunResult check = Check(board);
    ASSERT_EQ(std::system(("chattr -i '" + path + "'").c_str()), 0);
    EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
    EXPECT_NE(check.out.find(row.expected), std::string::npos) << check.out;
  }
}

TEST(CheckProgram, AHealthyBoardIsReportedSoAndLeftAsItWas) {
  qt::Board board;
  MakeBoard(board, 40, {{"GENERAL", 50}, {"EMPTY", 0}});
  std::vector<Message> messages = qt::bases::RandomMessages(7, 80);
  for (size_t i = 0; i < messages.size(); ++i) {
    messages[i].id = 1 + static_cast<uint32_t>(i);
    // Links as the board writes them: each at the first entry with its id.
    if (messages[i].reply_index >= static_cast<int>(i) || messages[i].reply_index < 0) {
      messages[i].reply_index = -1;
    } else {
      messages[i].reply_to_id = 1 + static_cast<uint32_t>(messages[i].reply_index);
    }
  }
  WriteBase(board, "GENERAL", qt::bases::Build(messages, 5));
  AgeBoard(board);
  auto before = StampedSnapshot(board);
  qt::RunResult plain = Check(board);
  EXPECT_EQ(plain.exit_code, 0) << plain.out;
  EXPECT_NE(plain.out.find("No problems found"), std::string::npos);
  EXPECT_NE(plain.out.find("ok      C:\\BBS\\GFILES\\USER.LST: 40 users after record 0"), std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("Board #2 EMPTY: no message files yet"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("\x1b["), std::string::npos) << "no colours in a pipe";
  qt::RunResult json = Check(board, {"--json"});
  EXPECT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out.front(), '{');
  EXPECT_NE(json.out.find("\"healthy\": true, \"problems\": 0"), std::string::npos) << json.out;
  EXPECT_TRUE(StampedSnapshot(board) == before) << "the check changed the board";
}

TEST(CheckProgram, ArgumentsAndPlacesItCannotRunFrom) {
  qt::Board board;
  MakeBoard(board, 1, {});
  qt::RunResult help = Check(board, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: quarnell-check [--json]"), std::string::npos);
  qt::RunResult version = Check(board, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "quarnell-check 4.4.0\n");
  qt::RunResult unknown = Check(board, {"-x"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("quarnell-check: unknown option \"-x\""), std::string::npos);
  qt::ExpectRefusalsOfTheSetup(board, "quarnell-check");
}

}  // namespace

// The installer's two history records are no days: on a fresh board the
// check and the stats both say that no day is closed yet.
TEST(CheckProgram, AFreshBoardHasNoClosedDayForTheCheckOrTheStats) {
  qt::Board board;
  MakeBoard(board, 1, {{"GENERAL", 0}});
  const qt::RunResult check = Check(board);
  EXPECT_NE(check.out.find("ZLOG.DAT: no day closed yet: it holds only the installer's two starting records"),
            std::string::npos)
      << check.out;
  const qt::RunResult check_json = Check(board, {"--json"});
  EXPECT_EQ(JsonFact(check_json.out, "C:\\\\BBS\\\\GFILES\\\\ZLOG.DAT", "days"), 0) << check_json.out;
  const qt::RunResult stats = board.Run("quarnell-stats", {}, "BBS");
  std::string flat;  // its lines are broken at 80 columns: each break and its indent as one blank
  for (char c : stats.out) {
    const bool blank = c == ' ' || c == '\n';
    if (!(blank && !flat.empty() && flat.back() == ' ')) flat += blank ? ' ' : c;
  }
  EXPECT_NE(flat.find("no closed day yet: ZLOG.DAT holds only the installer's two starting records"), std::string::npos)
      << stats.out;

  // A closed day before them is the one day held.
  qs::DayStatsRecord day = qc::ZeroRecord<qs::DayStatsRecord>();
  day.StatsDate = "03/03/05";
  day.Calls.set(4);
  board.WriteFile(kHistory, BytesOf(day) + board.ReadFile(kHistory));
  const qt::RunResult after = Check(board);
  EXPECT_NE(after.out.find("ZLOG.DAT: 1 day held, newest 03/03/05, oldest 03/03/05; it also holds the installer's"),
            std::string::npos)
      << after.out;
}
