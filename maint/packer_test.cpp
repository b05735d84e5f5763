#include "maint/packer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/recordfile.h"
#include "platform/doserror.h"
#include "platform/drives.h"
#include "platform/lease.h"
#include "platform/seam.h"
#include "tests/support/heldopen.h"
#include "tests/support/scratchtree.h"
#include "store/msgbase.h"
#include "store/packing.h"
#include "tests/support/messagebases.h"
#include "tests/support/records.h"
#include "tests/support/scratchtree.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using qs::BoardRecord;
using qs::MessageHeader;
using qs::MessageIndexEntry;
using qt::bases::BaseBytes;
using qt::bases::Message;
using qt::bases::StoredLines;

// ---------------------------------------------------------------------------
// A scratch board mapped as drive C, with MSGS, GFILES and TRAP.

class RecordingScreen : public Screen {
 public:
  struct Shown {
    int colour;
    std::string text;
    bool operator==(const Shown&) const = default;
  };
  void TextColour(int colour) override { colour_ = colour; }
  void Line(std::string_view text) override { lines.push_back({colour_, std::string(text)}); }
  void Progress(std::string_view text) override { progress.emplace_back(text); }
  void EndProgress() override { ++progress_ends; }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Shown& shown : lines) texts.push_back(shown.text);
    return texts;
  }

  std::vector<Shown> lines;
  std::vector<std::string> progress;
  int progress_ends = 0;

 private:
  int colour_ = 7;
};

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ScratchBoard {
 public:
  ScratchBoard() {
    for (const char* dir : {"MSGS", "GFILES", "TRAP"}) tree_.MakeDir(dir);
    WriteHostFile(root_ / "TRAP" / "S1OP.LOG", "Started\r\n");
    WriteBoards({});
  }

  fs::path Msgs(const std::string& name) const { return root_ / "MSGS" / name; }
  fs::path Host(const std::string& relative) const { return root_ / relative; }
  const PackPaths& paths() const { return paths_; }

  void WriteBoards(const std::vector<std::pair<std::string, uint16_t>>& boards) {
    std::string bytes;
    for (const auto& [name, max] : boards) {
      BoardRecord board = qc::ZeroRecord<BoardRecord>();
      board.BoardTitle = "Board " + name;
      board.BaseName = name;
      board.MaxMessages.set(max);
      bytes += qt::BytesOf(board);
    }
    WriteHostFile(root_ / "GFILES" / "BOARDS.DAT", bytes);
  }

  // Every file of MSGS by name, for comparing a whole directory.
  std::vector<std::pair<std::string, std::string>> MsgsContents() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(root_ / "MSGS"))
      files.emplace_back(entry.path().filename().string(), ReadHostFile(entry.path()));
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  qt::ScratchTree tree_;
  const fs::path root_{tree_.root()};
  PackPaths paths_{"C:\\MSGS\\", "C:\\GFILES\\", "C:\\TRAP\\S1OP.LOG"};
};

// ---------------------------------------------------------------------------
// Bases built from a list of messages.

// Headers and texts with a little dead space in front of each, as a board
// that has deleted and rewritten messages leaves it.
BaseBytes BuildBase(const std::vector<Message>& msgs) {
  BaseBytes base;
  for (const Message& msg : msgs) {
    MessageIndexEntry entry = qc::ZeroRecord<MessageIndexEntry>();
    entry.BlockA[0] = static_cast<uint8_t>(msg.id);
    entry.BlockA[1] = 0xA1;
    entry.MessageId.set(msg.id);
    entry.ReplyToId.set(msg.reply_to_id);
    for (int k = 0; k < 7; ++k) entry.BlockB[k] = static_cast<uint8_t>(msg.id * 7 + k);
    entry.EntryFlags.bytes[0] = 0x40;  // a bit of the board's own, carried along
    if (msg.active) entry.EntryFlags.insert(qs::kActive);
    if (msg.is_protected) entry.EntryFlags.insert(qs::kProtected);
    entry.ReplyToIndex.set(msg.reply_index);
    entry.BlockC[0] = 0xC1;
    entry.BlockC[1] = static_cast<uint8_t>(msg.id >> 8);
    entry.HeaderPos.set(-1);
    if (!msg.no_header) {
      base.brd += std::string(msg.id % 5, 'x');
      entry.HeaderPos.set(static_cast<int32_t>(base.brd.size()));
      MessageHeader header = qc::ZeroRecord<MessageHeader>();
      for (size_t k = 0; k < sizeof header; ++k) reinterpret_cast<uint8_t*>(&header)[k] = static_cast<uint8_t>(msg.id + k);
      std::string text = StoredLines(msg);
      header.TextPos.set(static_cast<int32_t>(base.brd.size() + sizeof header));
      header.TextLength.set(msg.text_length >= 0 ? msg.text_length : static_cast<int32_t>(text.size()));
      base.brd += qt::BytesOf(header);
      base.brd += text;
    }
    base.mix += qt::BytesOf(entry);
  }
  return base;
}

std::vector<MessageIndexEntry> EntriesOf(const std::string& mix) {
  std::vector<MessageIndexEntry> entries(mix.size() / sizeof(MessageIndexEntry));
  if (!entries.empty()) std::memcpy(entries.data(), mix.data(), entries.size() * sizeof(MessageIndexEntry));
  return entries;
}

void StoreBase(const ScratchBoard& board, const std::string& name, const BaseBytes& base) {
  WriteHostFile(board.Msgs(name + ".BRD"), base.brd);
  WriteHostFile(board.Msgs(name + ".MIX"), base.mix);
}

BaseBytes LoadBase(const ScratchBoard& board, const std::string& name) {
  return {ReadHostFile(board.Msgs(name + ".BRD")), ReadHostFile(board.Msgs(name + ".MIX"))};
}

std::vector<uint32_t> KeptIds(const BaseBytes& base) {
  std::vector<uint32_t> ids;
  for (const MessageIndexEntry& entry : EntriesOf(base.mix)) ids.push_back(entry.MessageId.get());
  return ids;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> ids;
  for (uint32_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

std::vector<Message> LiveMessages(uint32_t count) {
  std::vector<Message> msgs(count);
  for (uint32_t i = 0; i < count; ++i) {
    msgs[i].id = i + 1;
    msgs[i].lines = {"Hello"};
  }
  return msgs;
}

// ---------------------------------------------------------------------------
// A plain packer, step by step as the packing is written down: the old .MIX
// trimmed in place, the copy, and the link search over the new index from its
// start for every reply. It works on whole files in memory; the trimming takes
// only live entries, the line buffer starts as zero bytes for every message
// and a new index that does not fit 16 bits is stored as -1.

uint8_t ByteAt(const std::string& file, int64_t pos) {
  if (pos < 0 || pos >= static_cast<int64_t>(file.size())) throw std::out_of_range("past the end");
  return static_cast<uint8_t>(file[static_cast<size_t>(pos)]);
}

BaseBytes PlainPack(BaseBytes& old, int32_t max, bool private_mail, int* relinked = nullptr) {
  std::vector<MessageIndexEntry> index = EntriesOf(old.mix);
  auto live = [](const MessageIndexEntry& e) { return e.EntryFlags.contains(qs::kActive) && e.HeaderPos.get() != -1; };
  if (max != 0 && static_cast<int64_t>(index.size()) > max) {
    int64_t count = 0;
    for (const MessageIndexEntry& e : index) count += live(e) ? 1 : 0;
    if (count > max) {
      int64_t surplus = count - max;
      for (size_t i = 0; i < index.size() && surplus > 0; ++i) {
        if (live(index[i]) && !index[i].EntryFlags.contains(qs::kProtected)) {
          index[i].EntryFlags.erase(qs::kActive);
          std::memcpy(old.mix.data() + i * sizeof(MessageIndexEntry), &index[i], sizeof(MessageIndexEntry));
          --surplus;
        }
      }
    }
  }
  BaseBytes pk;
  std::vector<MessageIndexEntry> pk2;
  for (MessageIndexEntry entry : index) {
    if (!live(entry)) continue;
    MessageHeader header;
    int64_t pos = entry.HeaderPos.get();
    for (size_t k = 0; k < sizeof header; ++k) reinterpret_cast<uint8_t*>(&header)[k] = ByteAt(old.brd, pos + k);
    pos = header.TextPos.get();
    int64_t p = static_cast<int64_t>(pk.brd.size());
    entry.HeaderPos.set(static_cast<int32_t>(p));
    header.TextPos.set(static_cast<int32_t>(p + sizeof header));
    pk.brd += qt::BytesOf(header);
    uint8_t chars[255] = {};
    int64_t copied = 0;
    do {
      uint8_t length = ByteAt(old.brd, pos++);
      if (length == 255) {
        length = ByteAt(old.brd, pos++);
        for (int k = 0; k < length; ++k) chars[k] = ByteAt(old.brd, pos++);
      }
      pk.brd += static_cast<char>(255);
      pk.brd += static_cast<char>(length);
      pk.brd.append(reinterpret_cast<const char*>(chars), length);
      copied += length + 2;
    } while (copied < header.TextLength.get());
    if (!private_mail && !pk2.empty() && entry.ReplyToIndex.get() != -1) {
      int64_t found = -1;
      for (size_t j = 0; j < pk2.size(); ++j) {
        if (pk2[j].MessageId.get() == entry.ReplyToId.get()) {
          found = static_cast<int64_t>(j);
          break;
        }
      }
      const int16_t before = entry.ReplyToIndex.get();
      entry.ReplyToIndex.set(found >= 0 && found <= 32767 ? static_cast<int16_t>(found) : int16_t{-1});
      if (relinked && entry.ReplyToIndex.get() != before) ++*relinked;
    }
    pk2.push_back(entry);
    pk.mix += qt::BytesOf(entry);
  }
  return pk;
}

// ---------------------------------------------------------------------------

TEST(PackAllBases, EmptyBoardListPacksTheMailAndLogs) {
  ScratchBoard board;
  StoreBase(board, "EMAIL", BuildBase(LiveMessages(3)));
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);

  const std::string squares = "\xFE\xFE";
  std::vector<RecordingScreen::Shown> expected{
      {12, ""}, {12, squares + " Packing all bases " + squares}, {10, "Packing Private Mail"}, {5, ""}};
  EXPECT_EQ(screen.lines, expected);
  EXPECT_EQ(ReadHostFile(board.Host("TRAP/S1OP.LOG")), "Started\r\nMessage bases packed via DUSKWORK.EXE\r\n");
  EXPECT_EQ(KeptIds(LoadBase(board, "EMAIL")), Range(1, 3));
}

TEST(PackAllBases, MissingOrUnsafeBaseNamesAreReportedAndTheNextBoardPacked) {
  ScratchBoard board;
  std::vector<Message> dead = LiveMessages(4);
  dead[1].active = false;
  StoreBase(board, "EMAIL", BuildBase(LiveMessages(1)));
  StoreBase(board, "FIRST", BuildBase(dead));
  StoreBase(board, "THIRD", BuildBase(dead));
  // A name that reaches out of MSGS must not touch the files it names.
  WriteHostFile(board.Host("OUT.BRD"), BuildBase(dead).brd);
  WriteHostFile(board.Host("OUT.MIX"), BuildBase(dead).mix);
  board.WriteBoards({{"first", 0}, {"MISSING", 0}, {"..\\OUT", 0}, {"", 0}, {"A B", 0}, {"third", 2}});
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);

  const std::string cant = "Can't Open message base file";
  // A base with no files yet is the board's line alone; a name that is no
  // file name says so below it.
  const std::string not_packed = "; this base was not packed";
  std::vector<std::string> expected{"", "\xFE\xFE Packing all bases \xFE\xFE", "Packing Private Mail",
                                    "Packing Board #1", "Packing Board #2", cant, "Packing Board #3", cant,
                                    "the base name \"..\\OUT\" is not a plain DOS file name" + not_packed,
                                    "Packing Board #4", cant, "a board of BOARDS.DAT has no base name" + not_packed,
                                    "Packing Board #5", cant,
                                    "the base name \"A B\" is not a plain DOS file name" + not_packed,
                                    "Packing Board #6", ""};
  EXPECT_EQ(screen.Texts(), expected);
  EXPECT_EQ(KeptIds(LoadBase(board, "FIRST")), (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_EQ(KeptIds(LoadBase(board, "THIRD")), (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(ReadHostFile(board.Host("OUT.MIX")), BuildBase(dead).mix);
  EXPECT_FALSE(fs::exists(board.Msgs("MISSING.PK1")));
}

struct TrimCase {
  const char* what;
  std::vector<Message> msgs;
  uint16_t max;
  std::vector<uint32_t> kept;
};

std::vector<TrimCase> TrimCases() {
  std::vector<TrimCase> cases;
  std::vector<Message> none = LiveMessages(5);
  for (Message& msg : none) msg.active = false;
  none[2].active = true;
  none[2].no_header = true;
  cases.push_back({"no live entry", none, 2, {}});
  cases.push_back({"limit 0 never trims", LiveMessages(60), 0, Range(1, 60)});

  std::vector<Message> exact = LiveMessages(50);
  for (uint32_t i = 0; i < 50; i += 7) exact[i].active = false;
  std::vector<uint32_t> exact_kept;
  for (uint32_t i = 0; i < 50; ++i)
    if (i % 7 != 0) exact_kept.push_back(i + 1);
  cases.push_back({"exactly the limit of records", exact, 50, exact_kept});
  cases.push_back({"60 live, limit 50", LiveMessages(60), 50, Range(11, 60)});

  std::vector<Message> guarded = LiveMessages(60);
  for (int i = 0; i < 5; ++i) guarded[i].is_protected = true;
  std::vector<uint32_t> guarded_kept = Range(1, 5);
  for (uint32_t id : Range(16, 60)) guarded_kept.push_back(id);
  cases.push_back({"5 oldest protected", guarded, 50, guarded_kept});

  std::vector<Message> all_guarded = LiveMessages(12);
  for (Message& msg : all_guarded) msg.is_protected = true;
  cases.push_back({"surplus that protection cannot meet", all_guarded, 10, Range(1, 12)});

  // Entries without a header in front: they are not messages and must not
  // use up the surplus, or the board keeps more than its limit.
  std::vector<Message> headless = LiveMessages(60);
  for (int i = 0; i < 6; ++i) headless[i].no_header = true;
  cases.push_back({"headerless entries do not count", headless, 50, Range(11, 60)});
  return cases;
}

TEST(PackBase, TrimmingToTheLimit) {
  for (const TrimCase& c : TrimCases()) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    BaseBytes old = BuildBase(c.msgs);
    StoreBase(board, "GENERAL", old);
    board.WriteBoards({{"GENERAL", c.max}});
    RecordingScreen screen;
    PackAllBases(board.paths(), screen);
    BaseBytes packed = LoadBase(board, "GENERAL");
    EXPECT_EQ(KeptIds(packed), c.kept);
    EXPECT_EQ(packed, PlainPack(old, c.max, false));
    if (c.kept.empty()) { EXPECT_EQ(packed, BaseBytes{}); }
  }
}

TEST(PackBase, RunAgainAfterTrimmingTrimsNoMore) {
  ScratchBoard board;
  StoreBase(board, "GENERAL", BuildBase(LiveMessages(60)));
  board.WriteBoards({{"GENERAL", 50}});
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);
  PackAllBases(board.paths(), screen);
  EXPECT_EQ(KeptIds(LoadBase(board, "GENERAL")), Range(11, 60));
}

// The new pair takes the old pair's place by renames; run as root, it must
// still belong to the board's user with the old modes, each file its own.
TEST(PackBase, NewPairKeepsTheOldFilesModeAndOwner) {
  ScratchBoard board;
  StoreBase(board, "GENERAL", BuildBase(LiveMessages(3)));
  board.WriteBoards({{"GENERAL", 0}});
  fs::permissions(board.Msgs("GENERAL.BRD"), fs::perms(0640));
  fs::permissions(board.Msgs("GENERAL.MIX"), fs::perms(0600));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(board.Msgs("GENERAL.BRD").c_str(), 1234, 2345), 0);
    ASSERT_EQ(::chown(board.Msgs("GENERAL.MIX").c_str(), 2345, 1234), 0);
  }
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);
  struct Expected {
    const char* name;
    unsigned mode;
    uid_t owner;
    gid_t group;
  } expected[] = {{"GENERAL.BRD", 0640, 1234, 2345}, {"GENERAL.MIX", 0600, 2345, 1234}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    struct stat status {};
    ASSERT_EQ(::stat(board.Msgs(e.name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, e.mode);
    if (root) {
      EXPECT_EQ(status.st_uid, e.owner);
      EXPECT_EQ(status.st_gid, e.group);
    }
  }
}

TEST(PackBase, CopiesHeadersAndLinesWithoutDeadSpace) {
  ScratchBoard board;
  std::vector<Message> msgs = LiveMessages(3);
  msgs[0].active = false;
  msgs[1].lines = {"First line", "", std::string(255, 'z')};
  msgs[2].lines = {""};
  msgs[2].text_length = 0;  // still one line
  BaseBytes old = BuildBase(msgs);
  StoreBase(board, "GENERAL", old);
  board.WriteBoards({{"GENERAL", 0}});
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);

  BaseBytes packed = LoadBase(board, "GENERAL");
  std::vector<MessageIndexEntry> entries = EntriesOf(packed.mix);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].HeaderPos.get(), 0);
  EXPECT_EQ(entries[1].HeaderPos.get(), static_cast<int32_t>(333 + StoredLines(msgs[1]).size()));
  ASSERT_EQ(packed.brd.size(), 333 + StoredLines(msgs[1]).size() + 333 + 2);
  MessageHeader header;
  std::memcpy(&header, packed.brd.data(), sizeof header);
  EXPECT_EQ(header.TextPos.get(), 333);
  EXPECT_EQ(packed.brd.substr(333, StoredLines(msgs[1]).size()), StoredLines(msgs[1]));
  EXPECT_EQ(packed.brd.substr(packed.brd.size() - 2), std::string("\xFF\x00", 2));
  // Every byte of the old entry but HeaderPos is carried.
  MessageIndexEntry before = EntriesOf(old.mix)[1];
  before.HeaderPos.set(0);
  EXPECT_EQ(std::memcmp(&before, &entries[0], sizeof before), 0);
  EXPECT_EQ(packed, PlainPack(old, 0, false));
  for (const char* ext : {".PK1", ".PK2", ".PKR"}) EXPECT_FALSE(fs::exists(board.Msgs(std::string("GENERAL") + ext)));
}

TEST(PackBase, MalformedLineCannotCarryAnotherMessagesText) {
  ScratchBoard board;
  std::vector<Message> msgs = LiveMessages(2);
  msgs[0].lines = {"Private words of another user"};
  msgs[1].raw_text = std::string("\x05", 1);  // a length byte without its mark
  BaseBytes old = BuildBase(msgs);
  StoreBase(board, "EMAIL", old);
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);
  BaseBytes packed = LoadBase(board, "EMAIL");
  EXPECT_EQ(packed.brd.substr(packed.brd.size() - 7), std::string("\xFF\x05\0\0\0\0\0", 7));
  EXPECT_EQ(packed, PlainPack(old, 0, true));
}

TEST(PackBase, RepliesRenumberIntoTheNewIndex) {
  std::vector<Message> msgs = LiveMessages(7);
  msgs[0].reply_to_id = 99;  // the first message: carried whatever it says
  msgs[0].reply_index = 12;
  msgs[1].active = false;    // dropped
  msgs[2].reply_to_id = 1;   // to a kept message
  msgs[2].reply_index = 0;
  msgs[3].reply_to_id = 2;   // to the dropped one
  msgs[3].reply_index = 1;
  msgs[4].reply_to_id = 7;   // to a later one
  msgs[4].reply_index = 6;
  msgs[5].reply_to_id = 42;  // to none at all
  msgs[5].reply_index = 3;
  msgs[6].reply_to_id = 3;   // no link recorded: kept as it is
  msgs[6].reply_index = -1;
  for (bool mail : {false, true}) {
    SCOPED_TRACE(mail ? "private mail" : "board");
    ScratchBoard board;
    BaseBytes old = BuildBase(msgs);
    StoreBase(board, mail ? "EMAIL" : "GENERAL", old);
    board.WriteBoards({{"GENERAL", 0}});
    RecordingScreen screen;
    PackAllBases(board.paths(), screen);
    std::vector<int16_t> links;
    for (const MessageIndexEntry& entry : EntriesOf(LoadBase(board, mail ? "EMAIL" : "GENERAL").mix))
      links.push_back(entry.ReplyToIndex.get());
    EXPECT_EQ(links, mail ? (std::vector<int16_t>{12, 0, 1, 6, 3, -1}) : (std::vector<int16_t>{12, 0, -1, -1, -1, -1}));
  }
}

TEST(PackBase, BaseBeyond16BitIndexesIsPackedWhole) {
  ScratchBoard board;
  const uint32_t count = 33000;
  std::vector<Message> msgs = LiveMessages(count);
  for (Message& msg : msgs) msg.lines = {""};
  msgs[0].active = false;
  msgs[count - 1].reply_to_id = count - 1;  // lands at new index 32997
  msgs[count - 1].reply_index = 0;
  msgs[count - 2].reply_to_id = 101;        // new index 99
  msgs[count - 2].reply_index = 0;
  StoreBase(board, "GENERAL", BuildBase(msgs));
  board.WriteBoards({{"GENERAL", 0}});
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);
  std::vector<MessageIndexEntry> entries = EntriesOf(LoadBase(board, "GENERAL").mix);
  ASSERT_EQ(entries.size(), count - 1);
  EXPECT_EQ(entries[count - 2].ReplyToIndex.get(), -1);
  EXPECT_EQ(entries[count - 3].ReplyToIndex.get(), 99);
  EXPECT_EQ(screen.progress.size(), 33u);
  EXPECT_EQ(screen.progress.front(), "1000 of 33000 messages");
  EXPECT_EQ(screen.progress_ends, 1);
}

// ---------------------------------------------------------------------------
// Bad input ends the run; the pair stays as it was and no replacement is armed.

struct BadCase {
  const char* what;
  int code;
  void (*spoil)(BaseBytes& base);
};

void SetHeaderPos(BaseBytes& base, int32_t pos) {
  MessageIndexEntry entry;
  std::memcpy(&entry, base.mix.data() + 26, 26);
  entry.HeaderPos.set(pos);
  std::memcpy(base.mix.data() + 26, &entry, 26);
}

void SetHeaderField(BaseBytes& base, size_t offset, int32_t value) {
  MessageIndexEntry entry;
  std::memcpy(&entry, base.mix.data() + 26, 26);
  qc::LeI32 field;
  field.set(value);
  std::memcpy(base.brd.data() + entry.HeaderPos.get() + offset, &field, 4);
}

TEST(PackBase, BadInputStopsTheRunAndKeepsThePair) {
  const std::vector<BadCase> cases{
      {"missing .MIX", 2, [](BaseBytes& base) { base.mix = "drop"; }},
      {"HeaderPos past the end", 100, [](BaseBytes& base) { SetHeaderPos(base, static_cast<int32_t>(base.brd.size()) + 10); }},
      {"header cut short", 100, [](BaseBytes& base) { SetHeaderPos(base, static_cast<int32_t>(base.brd.size()) - 100); }},
      {"negative HeaderPos", 100, [](BaseBytes& base) { SetHeaderPos(base, -7); }},
      {"TextPos past the end", 100, [](BaseBytes& base) { SetHeaderField(base, 4, static_cast<int32_t>(base.brd.size())); }},
      {"negative TextPos", 100, [](BaseBytes& base) { SetHeaderField(base, 4, -1); }},
      {"TextLength beyond the file", 100, [](BaseBytes& base) { SetHeaderField(base, 8, INT32_MAX); }},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    BaseBytes base = BuildBase(LiveMessages(3));
    c.spoil(base);
    StoreBase(board, "GENERAL", base);
    if (base.mix == "drop") fs::remove(board.Msgs("GENERAL.MIX"));
    board.WriteBoards({{"GENERAL", 0}});
    RecordingScreen screen;
    try {
      PackAllBases(board.paths(), screen);
      ADD_FAILURE() << "no error";
    } catch (const qp::DosError& error) {
      EXPECT_EQ(error.code(), c.code) << error.what();
    }
    EXPECT_EQ(ReadHostFile(board.Msgs("GENERAL.BRD")), base.brd);
    if (base.mix != "drop") { EXPECT_EQ(ReadHostFile(board.Msgs("GENERAL.MIX")), base.mix); }
    EXPECT_FALSE(fs::exists(board.Msgs("GENERAL.PKR")));
  }
}

TEST(PackBase, BadInputAfterTrimmingKeepsOnlyTheTrimming) {
  ScratchBoard board;
  BaseBytes base = BuildBase(LiveMessages(4));
  SetHeaderPos(base, 1 << 30);  // the second entry, which survives the trim
  StoreBase(board, "GENERAL", base);
  board.WriteBoards({{"GENERAL", 3}});
  RecordingScreen screen;
  EXPECT_THROW(PackAllBases(board.paths(), screen), qp::DosError);
  std::vector<MessageIndexEntry> entries = EntriesOf(ReadHostFile(board.Msgs("GENERAL.MIX")));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_FALSE(entries[0].EntryFlags.contains(qs::kActive));
  EXPECT_TRUE(entries[1].EntryFlags.contains(qs::kActive));
  EXPECT_EQ(ReadHostFile(board.Msgs("GENERAL.BRD")), base.brd);
}

// ---------------------------------------------------------------------------
// Replacing the pair as one.

// Which files stand beside the marker says how far the replacement got: only
// a replacement whose first rename was made is rolled forward.
TEST(FinishInterruptedPacks, RollsForwardOnlyWhatWasStarted) {
  struct Case {
    const char* what;
    bool pk1, pk2, marker;
    const char* brd;  // the pair that stands before the run
    const char* mix;
    BaseBytes after;
    bool work_files_left;
  };
  const BaseBytes old_pair{"old brd", "old mix"};
  const BaseBytes new_pair{"new brd", "new mix"};
  for (const Case& c : {
           Case{"no rename yet: the old pair stands", true, true, true, "old brd", "old mix", old_pair, false},
           Case{"the .BRD renamed", false, true, true, "new brd", "old mix", new_pair, false},
           Case{"the .MIX renamed before the .BRD", true, false, true, "old brd", "new mix", new_pair, false},
           Case{"both renamed", false, false, true, "new brd", "new mix", new_pair, false},
           Case{"work files without a marker", true, true, false, "old brd", "old mix", old_pair, true},
       }) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    StoreBase(board, "GENERAL", {c.brd, c.mix});
    if (c.pk1) WriteHostFile(board.Msgs("GENERAL.PK1"), "new brd");
    if (c.pk2) WriteHostFile(board.Msgs("GENERAL.PK2"), "new mix");
    if (c.marker) WriteHostFile(board.Msgs("GENERAL.PKR"), "");
    FinishInterruptedPacks(board.paths());
    EXPECT_EQ(LoadBase(board, "GENERAL"), c.after);
    EXPECT_FALSE(fs::exists(board.Msgs("GENERAL.PKR")));
    EXPECT_EQ(fs::exists(board.Msgs("GENERAL.PK1")), c.work_files_left);
    EXPECT_EQ(fs::exists(board.Msgs("GENERAL.PK2")), c.work_files_left);
  }
}

// A failure at any system call of a pack leaves, once the next run has
// finished what a marker armed, either the old pair or the new one.
TEST(PackBase, FailureAtAnyCallLeavesTheOldPairOrTheNew) {
  std::vector<Message> msgs = LiveMessages(6);
  msgs[2].active = false;
  msgs[4].reply_to_id = 2;
  msgs[4].reply_index = 1;
  BaseBytes old = BuildBase(msgs);
  BaseBytes trimmed_old = old;
  BaseBytes expected = PlainPack(trimmed_old, 4, false);
  bool completed = false;
  for (long n = 1; n < 600 && !completed; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    ScratchBoard board;
    StoreBase(board, "GENERAL", old);
    board.WriteBoards({{"GENERAL", 4}});
    RecordingScreen screen;
    qp::ActiveDrives();  // the drive map is read before the failures start
    qp::seam::SetPlan({.fail_at = n, .error_number = EIO});
    try {
      PackAllBases(board.paths(), screen);
      completed = qp::seam::CallCount() < n;
    } catch (const qp::DosError&) {
    }
    qp::seam::Reset();
    FinishInterruptedPacks(board.paths());
    BaseBytes now = LoadBase(board, "GENERAL");
    if (now.brd == old.brd) {
      EXPECT_TRUE(now.mix == old.mix || now.mix == trimmed_old.mix);
    } else {
      EXPECT_EQ(now, expected);
    }
  }
  EXPECT_TRUE(completed);
}

// A board of `count` like bases B0, B1 ...: each with a dead entry, so that
// every one is rewritten, and what the plain packer makes of it.
struct LikeBases {
  BaseBytes old;
  BaseBytes expected;
  std::vector<std::pair<std::string, uint16_t>> boards;

  explicit LikeBases(int count) {
    std::vector<Message> msgs = LiveMessages(3);
    msgs[1].active = false;
    old = BuildBase(msgs);
    BaseBytes copy = old;
    expected = PlainPack(copy, 0, false);
    for (int b = 0; b < count; ++b) boards.emplace_back("B" + std::to_string(b), 0);
  }
  void Store(ScratchBoard& board) const {
    for (const auto& [name, max] : boards) StoreBase(board, name, old);
    board.WriteBoards(boards);
    qp::ActiveDrives();  // the drive map is read before any failure starts
  }
};

// The bases are committed in groups: a board of more bases than one group
// holds is packed whole, and a failure at any call (sampled) leaves every
// base, once the next run has finished what a marker armed, old or new.
TEST(PackAllBases, BasesCommittedInGroupsStayOldOrNewAtAnyFailure) {
  constexpr int kBases = 70;
  const LikeBases bases(kBases);
  const BaseBytes& old = bases.old;
  const BaseBytes& expected = bases.expected;
  const auto& boards = bases.boards;
  auto make_board = [&](ScratchBoard& board) { bases.Store(board); };

  long calls = 0;
  {
    ScratchBoard board;
    make_board(board);
    RecordingScreen screen;
    qp::seam::SetPlan({});
    PackAllBases(board.paths(), screen);
    calls = qp::seam::CallCount();
    qp::seam::Reset();
    for (const auto& [name, max] : boards) EXPECT_TRUE(LoadBase(board, name) == expected) << name;
    EXPECT_EQ(board.MsgsContents().size(), 2u * kBases);  // no work file or marker left
  }
  for (long n = 1; n <= calls; n += 1 + calls / 120) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    ScratchBoard board;
    make_board(board);
    RecordingScreen screen;
    qp::seam::SetPlan({.fail_at = n, .error_number = EIO});
    try {
      PackAllBases(board.paths(), screen);
    } catch (const qp::DosError&) {
    }
    qp::seam::Reset();
    FinishInterruptedPacks(board.paths());
    for (const auto& [name, max] : boards) {
      const BaseBytes now = LoadBase(board, name);
      EXPECT_TRUE(now == old || now == expected) << name;
    }
  }
}

// The markers of a group are names of one file where the host makes links;
// where it refuses one (a drive without links, EPERM), that marker and the
// group's later ones are files of their own, and the night is the same.
TEST(PackAllBases, MarkersAreOneFileOrManyAndTheNightIsTheSame) {
  constexpr int kBases = 40;  // more than one group
  const LikeBases bases(kBases);

  std::vector<long> links;
  for (int refused : {-1, 0, 5}) {  // none, the first link, one within the first group
    SCOPED_TRACE("refused link " + std::to_string(refused));
    ScratchBoard board;
    bases.Store(board);
    qp::seam::SetPlan(refused < 0 ? qp::seam::Plan{}
                                  : qp::seam::Plan{.fail_at = links.at(refused), .error_number = EPERM});
    qp::seam::detail::RecordCallNames();
    RecordingScreen screen;
    PackAllBases(board.paths(), screen);
    if (refused < 0) links = qp::seam::detail::CallsNamed("link");
    qp::seam::Reset();
    // Each of the two groups makes one file for its markers and links the
    // rest to it; every base's old pair gets its two second names as links.
    if (refused < 0) {
      EXPECT_EQ(links.size(), static_cast<size_t>(kBases - 2 + 2 * kBases));
    }
    for (const auto& [name, max] : bases.boards) EXPECT_TRUE(LoadBase(board, name) == bases.expected) << name;
    EXPECT_EQ(board.MsgsContents().size(), 2u * kBases);  // no work file or marker left
  }
}

// ---------------------------------------------------------------------------
// A base the pack would give back byte for byte is left alone.

struct FileIdentity {
  ino_t inode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_ino, static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Messages whose ids are multiples of 5 get no dead bytes in front of them
// from BuildBase: all live, their links right, such a base is packed already.
std::vector<Message> PackedMessages() {
  std::vector<Message> msgs(6);
  for (uint32_t i = 0; i < msgs.size(); ++i) {
    msgs[i].id = 5 * (i + 1);
    msgs[i].lines = {"line " + std::to_string(i), "", "and more"};
  }
  msgs[3].reply_to_id = 10, msgs[3].reply_index = 1;
  msgs[0].reply_to_id = 99, msgs[0].reply_index = 7;  // the first entry keeps any link
  return msgs;
}

TEST(PackBase, ABaseThatWouldNotChangeIsLeftAlone) {
  struct Case {
    const char* what;
    void (*vary)(std::vector<Message>& msgs, BaseBytes& base, uint16_t& max);
    bool rewritten;
    const char* stem = "GENERAL";
  };
  const std::vector<Case> cases{
      {"packed already", [](std::vector<Message>&, BaseBytes&, uint16_t&) {}, false},
      {"packed already, within its limit", [](std::vector<Message>&, BaseBytes&, uint16_t& max) { max = 6; }, false},
      {"private mail with links the pack never renumbers",
       [](std::vector<Message>& m, BaseBytes&, uint16_t&) { m[4].reply_to_id = 5, m[4].reply_index = 3; }, false,
       "EMAIL"},
      {"over its limit", [](std::vector<Message>&, BaseBytes&, uint16_t& max) { max = 5; }, true},
      {"a deleted message", [](std::vector<Message>& m, BaseBytes&, uint16_t&) { m[2].active = false; }, true},
      {"an entry without a header", [](std::vector<Message>& m, BaseBytes&, uint16_t&) { m[5].no_header = true; }, true},
      {"dead space before a header", [](std::vector<Message>& m, BaseBytes&, uint16_t&) { m[2].id = 16; }, true},
      {"dead bytes at the end", [](std::vector<Message>&, BaseBytes& b, uint16_t&) { b.brd += "zz"; }, true},
      {"a partial entry at the end", [](std::vector<Message>&, BaseBytes& b, uint16_t&) { b.mix += "abc"; }, true},
      {"a stale link", [](std::vector<Message>& m, BaseBytes&, uint16_t&) { m[3].reply_index = 2; }, true},
      {"a line without its mark",
       [](std::vector<Message>& m, BaseBytes&, uint16_t&) { m[1].raw_text = std::string("\x02") + "ab", m[1].text_length = 4; }, true},
      {"lines beyond the TextLength", [](std::vector<Message>& m, BaseBytes&, uint16_t&) { m[4].text_length = 3; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    std::vector<Message> msgs = PackedMessages();
    BaseBytes ignored;
    uint16_t max = 0;
    c.vary(msgs, ignored, max);
    BaseBytes old = BuildBase(msgs);
    c.vary(msgs, old, max);  // the byte-level changes, now on the built pair
    const bool mail = std::string(c.stem) == "EMAIL";
    StoreBase(board, c.stem, old);
    if (!mail) StoreBase(board, "EMAIL", {});
    board.WriteBoards(mail ? std::vector<std::pair<std::string, uint16_t>>{} : std::vector<std::pair<std::string, uint16_t>>{{c.stem, max}});
    for (const char* ext : {".BRD", ".MIX"})
      fs::last_write_time(board.Msgs(c.stem + std::string(ext)), fs::file_time_type::clock::now() - std::chrono::hours(30));
    const FileIdentity brd_before = IdentityOf(board.Msgs(c.stem + std::string(".BRD")));
    const FileIdentity mix_before = IdentityOf(board.Msgs(c.stem + std::string(".MIX")));
    BaseBytes expected_input = old;
    const BaseBytes expected = PlainPack(expected_input, max, mail);

    RecordingScreen screen;
    PackAllBases(board.paths(), screen);
    EXPECT_EQ(LoadBase(board, c.stem), expected);
    EXPECT_EQ(IdentityOf(board.Msgs(c.stem + std::string(".BRD"))) != brd_before, c.rewritten);
    EXPECT_EQ(IdentityOf(board.Msgs(c.stem + std::string(".MIX"))) != mix_before, c.rewritten);
    if (!c.rewritten) { EXPECT_EQ(old, expected); }
    EXPECT_EQ(board.MsgsContents().size(), mail ? 2u : 4u);  // no work file left or made
  }
}

// A second pack of a packed base is the case the nightly run meets most.
TEST(PackBase, PackingTwiceRewritesOnlyOnce) {
  ScratchBoard board;
  std::vector<Message> msgs = LiveMessages(40);
  msgs[7].active = false;
  msgs[20].reply_to_id = 4, msgs[20].reply_index = 3;
  StoreBase(board, "GENERAL", BuildBase(msgs));
  board.WriteBoards({{"GENERAL", 30}});
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);
  const BaseBytes once = LoadBase(board, "GENERAL");
  const FileIdentity brd = IdentityOf(board.Msgs("GENERAL.BRD")), mix = IdentityOf(board.Msgs("GENERAL.MIX"));
  PackAllBases(board.paths(), screen);
  EXPECT_EQ(LoadBase(board, "GENERAL"), once);
  EXPECT_EQ(IdentityOf(board.Msgs("GENERAL.BRD")), brd);
  EXPECT_EQ(IdentityOf(board.Msgs("GENERAL.MIX")), mix);
  const std::vector<std::string> lines = screen.Texts();
  ASSERT_EQ(lines.size() % 2, 0u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + lines.size() / 2),
            std::vector<std::string>(lines.begin() + lines.size() / 2, lines.end()));  // the same lines both nights
}

// A board list that names a base twice packs it twice in order, the second
// time from what the first left.
TEST(PackBase, ABaseListedTwiceIsPackedInOrder) {
  ScratchBoard board;
  std::vector<Message> msgs = LiveMessages(60);
  for (uint32_t i = 0; i < 60; i += 9) msgs[i].active = false;
  msgs[2].is_protected = true;
  msgs[50].reply_to_id = 30, msgs[50].reply_index = 29;
  msgs[55].reply_to_id = 12, msgs[55].reply_index = 11;
  BaseBytes old = BuildBase(msgs);
  StoreBase(board, "GENERAL", old);
  board.WriteBoards({{"GENERAL", 50}, {"general", 20}});
  BaseBytes first = PlainPack(old, 50, false);
  const BaseBytes expected = PlainPack(first, 20, false);
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);
  EXPECT_EQ(LoadBase(board, "GENERAL"), expected);
}

// The trimming goes through the .MIX chunk by chunk; the marks it leaves in
// the old index are those of a trim entry by entry, also when the copy then
// stops.
TEST(PackBase, TrimmingAcrossChunksMarksTheOldIndexAsThePlainPacker) {
  ScratchBoard board;
  std::vector<Message> msgs = LiveMessages(5000);
  for (uint32_t i = 0; i < msgs.size(); i += 7) msgs[i].is_protected = true;
  for (uint32_t i = 3; i < msgs.size(); i += 11) msgs[i].active = false;
  msgs.back().is_protected = true;  // kept, so the copy reaches it
  BaseBytes base = BuildBase(msgs);
  BaseBytes trimmed = base;
  PlainPack(trimmed, 100, false);
  // The last entry's header lies past the end: the copy stops on it, after
  // the trimming is written.
  MessageIndexEntry last;
  std::memcpy(&last, base.mix.data() + base.mix.size() - sizeof last, sizeof last);
  last.HeaderPos.set(1 << 30);
  std::memcpy(base.mix.data() + base.mix.size() - sizeof last, &last, sizeof last);
  std::memcpy(trimmed.mix.data() + trimmed.mix.size() - sizeof last, &last, sizeof last);
  StoreBase(board, "GENERAL", base);
  board.WriteBoards({{"GENERAL", 100}});
  RecordingScreen screen;
  EXPECT_THROW(PackAllBases(board.paths(), screen), qp::DosError);
  ASSERT_EQ(ReadHostFile(board.Msgs("GENERAL.MIX")).size(), trimmed.mix.size());
  EXPECT_TRUE(ReadHostFile(board.Msgs("GENERAL.MIX")) == trimmed.mix);
  EXPECT_TRUE(ReadHostFile(board.Msgs("GENERAL.BRD")) == base.brd);
}

// ---------------------------------------------------------------------------
// Many generated boards against the plain packer, byte for byte.

// The checker's dry run over the unpacked pair: read-only, trimming as it goes.
qs::PackTally DryRun(const std::string& f, int32_t max, bool private_mail) {
  qp::DosFile brd = qp::DosFile::Open(f + ".BRD", qp::OpenMode::kRead);
  qp::DosFile mix = qp::DosFile::Open(f + ".MIX", qp::OpenMode::kRead);
  const uint32_t count = static_cast<uint32_t>(mix.Size() / sizeof(MessageIndexEntry));
  qp::BufferedReader brd_in(brd);
  qp::BufferedReader mix_in(mix);
  qs::Trimmer trimmer(qs::TrimmingApplies(count, max) ? qs::TrimSurplus(qs::CountLive(mix_in, count), max) : 0);
  return qs::CopyLiveMessages({mix_in, brd_in, brd.dos_name(), f + ".PK1"}, {}, count, private_mail, &trimmer, {});
}

uint32_t TrimmedBetween(const std::string& before, const std::string& after) {
  uint32_t trimmed = 0;
  std::vector<MessageIndexEntry> old_entries = EntriesOf(before), new_entries = EntriesOf(after);
  for (size_t i = 0; i < old_entries.size(); ++i)
    trimmed += old_entries[i].EntryFlags.contains(qs::kActive) != new_entries[i].EntryFlags.contains(qs::kActive);
  return trimmed;
}

std::vector<Message> GeneratedMessages(std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<Message> msgs(static_cast<size_t>(pick(90)));
  for (size_t i = 0; i < msgs.size(); ++i) {
    Message& msg = msgs[i];
    msg.id = static_cast<uint32_t>(100 + i - (pick(10) == 0 ? 1 : 0));  // a few ids twice
    msg.active = pick(4) != 0;
    msg.is_protected = pick(6) == 0;
    msg.no_header = pick(12) == 0;
    if (pick(2) == 0) {
      msg.reply_to_id = static_cast<uint32_t>(80 + pick(static_cast<int>(msgs.size()) + 40));
      msg.reply_index = static_cast<int16_t>(pick(50));
    }
    msg.reply_index = pick(8) == 0 ? int16_t{-1} : msg.reply_index;
    msg.lines.clear();
    for (int k = pick(6); k >= 0; --k) msg.lines.push_back(std::string(static_cast<size_t>(pick(80)), static_cast<char>('a' + pick(26))));
    // Less than stored: only the lines it covers are copied.
    if (pick(8) == 0) msg.text_length = std::min(pick(20), static_cast<int>(StoredLines(msg).size()));
    if (pick(20) == 0) {
      msg.raw_text = std::string(1, static_cast<char>(pick(200)));
      msg.text_length = pick(3);
    }
  }
  return msgs;
}

TEST(PackAllBases, MatchesThePlainPackerOnGeneratedBoards) {
  std::mt19937 random(20240305);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchBoard board;
    std::vector<std::pair<std::string, uint16_t>> boards;
    std::vector<std::pair<std::string, BaseBytes>> expected;
    for (int b = -1; b < 6; ++b) {
      std::string name = b < 0 ? "EMAIL" : "BOARD" + std::to_string(b);
      std::vector<Message> msgs = GeneratedMessages(random);
      uint16_t max = static_cast<uint16_t>(b % 3 == 0 ? 0 : random() % (msgs.size() + 5));
      if (b < 0) max = 0;
      BaseBytes old = BuildBase(msgs);
      StoreBase(board, name, old);
      if (b >= 0) boards.emplace_back(b % 2 ? name : "board" + std::to_string(b), max);
      const std::string untrimmed_mix = old.mix;
      int relinked = 0;
      expected.emplace_back(name, PlainPack(old, max, b < 0, &relinked));

      // What the checker would predict is what the plain packer does.
      SCOPED_TRACE(name);
      qs::PackTally tally = DryRun("C:\\MSGS\\" + name, max, b < 0);
      EXPECT_EQ(tally.entries, EntriesOf(untrimmed_mix).size());
      EXPECT_EQ(tally.kept, EntriesOf(expected.back().second.mix).size());
      EXPECT_EQ(tally.new_size, static_cast<int64_t>(expected.back().second.brd.size()));
      EXPECT_EQ(tally.trimmed, TrimmedBetween(untrimmed_mix, old.mix));
      EXPECT_EQ(tally.relinked, static_cast<uint32_t>(relinked));
    }
    board.WriteBoards(boards);
    RecordingScreen screen;
    PackAllBases(board.paths(), screen);
    for (const auto& [name, pair] : expected) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(LoadBase(board, name) == pair);
    }
    EXPECT_EQ(board.MsgsContents().size(), expected.size() * 2);
  }
}

// Texts of every length up to 255, some lines stored without their mark
// (rebuilt from the line buffer of lines read long before, across the
// reader's buffer), a few texts shorter than their lines: a base of several
// megabytes, so that the copy crosses its buffers and the write-back steps
// many times, against the plain packer byte for byte.
std::vector<Message> LongGeneratedMessages(std::mt19937& random, size_t count) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<Message> msgs(count);
  for (size_t i = 0; i < count; ++i) {
    Message& msg = msgs[i];
    msg.id = static_cast<uint32_t>(1000 + i - (pick(16) == 0 ? 3 : 0));
    msg.active = pick(3) != 0;
    msg.is_protected = pick(9) == 0;
    if (i > 0 && pick(2) == 0) {
      msg.reply_to_id = static_cast<uint32_t>(1000 + pick(static_cast<int>(i) + 20));
      msg.reply_index = static_cast<int16_t>(pick(300));
    }
    std::string text;
    for (int k = pick(40); k >= 0; --k) {
      if (pick(10) == 0) {
        text += static_cast<char>(pick(255));  // a length without its mark
      } else {
        const int length = pick(4) == 0 ? 255 : pick(256);
        text += '\xff';
        text += static_cast<char>(length);
        for (int c = 0; c < length; ++c) text += static_cast<char>('A' + pick(58));
      }
    }
    msg.raw_text = text;
    if (pick(10) == 0) msg.text_length = pick(static_cast<int>(text.size()) + 1);
  }
  return msgs;
}

// The hint to the cache on the way is reached, and when it fails it changes
// nothing.
TEST(PackAllBases, MatchesThePlainPackerOnALargeBase) {
  std::mt19937 random(20261225);
  const BaseBytes base = BuildBase(LongGeneratedMessages(random, 3000));
  ASSERT_GT(base.brd.size(), 8u * 1024 * 1024);
  long hint = 0;
  for (int round = 0; round < 3; ++round) {
    const int32_t max = round == 2 ? 1500 : 0;
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchBoard board;
    BaseBytes old = base;
    StoreBase(board, "GENERAL", old);
    board.WriteBoards({{"GENERAL", static_cast<uint16_t>(max)}});
    const BaseBytes expected = PlainPack(old, max, false);
    RecordingScreen screen;
    qp::ActiveDrives();
    qp::seam::SetPlan({.fail_at = round == 1 ? hint : 0, .error_number = EIO});
    qp::seam::detail::RecordCallNames();
    PackAllBases(board.paths(), screen);
    const std::vector<long> drops = qp::seam::detail::CallsNamed("fadvise");
    qp::seam::Reset();
    ASSERT_FALSE(drops.empty());
    if (round == 0) hint = drops.front();
    EXPECT_TRUE(LoadBase(board, "GENERAL") == expected);
    EXPECT_EQ(board.MsgsContents().size(), 2u);
  }
}

// ---------------------------------------------------------------------------
// Nodes in the bases while the night packs them.

namespace nodes {

using qt::HeldOpen;

bool Shows(const RecordingScreen& screen, const std::string& text) {
  for (const std::string& line : screen.Texts()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The bases the screen names as left for the next night.
std::set<std::string> LeftOn(const RecordingScreen& screen) {
  std::set<std::string> left;
  for (const std::string& line : screen.Texts()) {
    if (line.rfind("Base ", 0) == 0 && line.find(" left for the next night") != std::string::npos) {
      left.insert(line.substr(5, line.find(' ', 5) - 5));
    }
  }
  return left;
}

}  // namespace nodes

// A node in a base: that base stays as it is, with no work file beside it,
// and the screen and the sysop log say so; the night packs the others. Where
// no lease can be had, the process table shows the node instead, and the
// night says once why it could not guard.
TEST(NodesInTheBases, ABaseANodeHasOpenIsLeftAndNamedAndTheOthersArePacked) {
  const LikeBases bases(3);
  for (int no_leases : {0, EACCES, EINVAL}) {
    SCOPED_TRACE("no leases: " + std::to_string(no_leases));
    ScratchBoard board;
    bases.Store(board);
    qp::lease::detail::NoLeases(no_leases);
    RecordingScreen screen;
    {
      nodes::HeldOpen node(board.Msgs("B1.MIX"));
      PackAllBases(board.paths(), screen);
    }
    qp::lease::detail::NoLeases(0);
    EXPECT_TRUE(LoadBase(board, "B1") == bases.old);
    EXPECT_TRUE(LoadBase(board, "B0") == bases.expected);
    EXPECT_TRUE(LoadBase(board, "B2") == bases.expected);
    EXPECT_EQ(board.MsgsContents().size(), 6u);
    const std::string left = "Base B1 left for the next night: a node has it open";
    EXPECT_TRUE(nodes::Shows(screen, left));
    EXPECT_NE(ReadHostFile(board.Host("TRAP/S1OP.LOG")).find(left + "\r\n"), std::string::npos);
    int notes = 0;
    for (const std::string& line : screen.Texts()) notes += line.find("cannot be guarded") != std::string::npos;
    EXPECT_EQ(notes, 0);  // BeginNightGuard was not called: the note has no screen
  }
}

// A node that opens a base at any moment of the pack (the lease reads as
// broken from that call on): every base is old or new, exactly the ones
// the screen names are old, and nothing of the pack is left beside them.
// Also between the last look and the renames, where the old pair goes back.
TEST(NodesInTheBases, ANodeComingInAtAnyCallLeavesEachBaseOldOrNewAndNothingBeside) {
  for (int count : {3, 40}) {
    const LikeBases bases(count);
    long calls = 0;
    {
      ScratchBoard board;
      bases.Store(board);
      RecordingScreen screen;
      qp::seam::SetPlan({});
      PackAllBases(board.paths(), screen);
      calls = qp::seam::CallCount();
      qp::seam::Reset();
    }
    const long step = count > 3 ? 1 + calls / 150 : 1;
    for (long n = 1; n <= calls; n += step) {
      SCOPED_TRACE("node from call " + std::to_string(n) + " of " + std::to_string(calls));
      ScratchBoard board;
      bases.Store(board);
      RecordingScreen screen;
      qp::seam::SetPlan({});
      qp::lease::detail::BreakFromCall(n);
      PackAllBases(board.paths(), screen);
      qp::lease::detail::BreakFromCall(0);
      qp::seam::Reset();
      const std::set<std::string> left = nodes::LeftOn(screen);
      for (const auto& [name, max] : bases.boards) {
        EXPECT_TRUE(LoadBase(board, name) == (left.count(name) ? bases.old : bases.expected)) << name;
      }
      EXPECT_EQ(board.MsgsContents().size(), 2u * count);
    }
  }
}

// A lease refused at any base (a node has that file open): that base alone
// is left.
TEST(NodesInTheBases, ARefusedLeaseLeavesThatBaseAlone) {
  const LikeBases bases(3);
  std::vector<long> leases;
  {
    ScratchBoard board;
    bases.Store(board);
    RecordingScreen screen;
    qp::seam::SetPlan({});
    qp::seam::detail::RecordCallNames();
    PackAllBases(board.paths(), screen);
    leases = qp::seam::detail::CallsNamed("setlease");
    qp::seam::Reset();
  }
  ASSERT_EQ(leases.size(), 2u * 3);  // .BRD and .MIX of each base
  for (size_t i = 0; i < leases.size(); ++i) {
    SCOPED_TRACE("refused lease " + std::to_string(i));
    ScratchBoard board;
    bases.Store(board);
    RecordingScreen screen;
    qp::seam::SetPlan({.fail_at = leases[i], .error_number = EAGAIN});
    PackAllBases(board.paths(), screen);
    qp::seam::Reset();
    const std::string refused = "B" + std::to_string(i / 2);
    EXPECT_EQ(nodes::LeftOn(screen), std::set<std::string>{refused});
    for (const auto& [name, max] : bases.boards) {
      EXPECT_TRUE(LoadBase(board, name) == (name == refused ? bases.old : bases.expected)) << name;
    }
    EXPECT_EQ(board.MsgsContents().size(), 6u);
  }
}

// A real node: a thread that opens a base while the night copies it waits
// less than a second, and what it then appends to the old pair is kept.
TEST(NodesInTheBases, ANodeOpeningABaseDuringItsPackWaitsUnderASecondAndKeepsItsWrite) {
  ScratchBoard board;
  std::vector<Message> msgs = qt::bases::RandomMessages(7, 60000);
  msgs[3].active = false;
  const BaseBytes old = BuildBase(msgs);
  StoreBase(board, "BIG", old);
  board.WriteBoards({{"BIG", 0}});
  qp::ActiveDrives();
  std::atomic<bool> done{false};
  std::chrono::steady_clock::duration waited{};
  bool opened_during_pack = false;
  std::thread node([&] {
    while (!done && !fs::exists(board.Msgs("BIG.PK1"))) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (done) return;
    opened_during_pack = true;
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(board.Msgs("BIG.BRD").c_str(), O_WRONLY | O_APPEND);
    waited = std::chrono::steady_clock::now() - start;
    if (fd >= 0) {
      if (::write(fd, "NODE", 4) != 4) std::abort();
      ::close(fd);
    }
  });
  RecordingScreen screen;
  PackAllBases(board.paths(), screen);
  done = true;
  node.join();
  ASSERT_TRUE(opened_during_pack) << "the pack was over before the node came";
  EXPECT_LT(waited, std::chrono::seconds(1));
  EXPECT_EQ(nodes::LeftOn(screen), std::set<std::string>{"BIG"});
  EXPECT_EQ(ReadHostFile(board.Msgs("BIG.BRD")), old.brd + "NODE");
  EXPECT_EQ(board.MsgsContents().size(), 2u);
}

}  // namespace
}  // namespace qm
