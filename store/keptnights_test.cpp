#include "store/keptnights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratchtree.h"

namespace qs {
namespace {

std::string Bytes(size_t n) {
  std::string bytes(n, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return bytes;
}

uint64_t InPieces(const std::string& bytes, size_t piece) {
  Checksum checksum;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    checksum.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return checksum.Value();
}

// A copy is summed in the pieces it is copied in, a kept file when it is
// read back in others: the pieces never matter, the bytes always do.
TEST(KeptNightChecksum, DependsOnTheBytesAloneNotOnThePieces) {
  const std::string bytes = Bytes(3 * 1024 + 7);
  const uint64_t whole = InPieces(bytes, bytes.size());
  for (size_t piece : {1, 2, 3, 5, 7, 8, 9, 13, 64, 1000}) EXPECT_EQ(InPieces(bytes, piece), whole) << piece;
  std::string other = bytes;
  other[1500] ^= 0x20;
  EXPECT_NE(InPieces(other, 8), whole);
  EXPECT_NE(InPieces(bytes + std::string(1, '\0'), 8), whole);
  EXPECT_NE(InPieces(bytes.substr(0, bytes.size() - 1), 8), whole);
  EXPECT_NE(InPieces("", 1), InPieces(std::string(1, '\0'), 1));
}

TEST(KeptNightChecksum, OfAFileIsThatOfItsBytes) {
  qt::ScratchTree tree;
  tree.MakeDir("BBS");
  tree.Enter("BBS");
  const std::string bytes = Bytes(600 * 1024 + 3);  // more than one read
  tree.WriteFile("BBS/USER.LST", bytes);
  EXPECT_EQ(ChecksumOfFile("USER.LST"), InPieces(bytes, 1024 * 1024));
}

KeptNight SmallNight() {
  KeptNight night;
  night.node = '1';
  night.full_run = true;
  night.began = "03/05/24 04:00:00";
  night.ended = "03/05/24 04:00:02";
  night.current_log = "C:\\BBS\\TRAP\\S1OP.LOG";
  KeptFile users;
  users.change = NightChange::kInPlace;
  users.kept_as = KeptAs::kCopy;
  users.kept_name = "00000000.KEP";
  users.kept_device = 7;
  users.kept_inode = 99;
  users.kept_checksum = 0x0123456789abcdefull;
  users.host_name = "USER.LST";
  users.dos_path = "C:\\BBS\\GFILES\\USER.LST";
  users.before = {.exists = true, .device = 7, .inode = 12, .size = 17860, .mtime_ns = 1709611200000000000,
                  .ctime_ns = 1709611200123456789, .checksum = {}};
  users.after = users.before;
  users.after.ctime_ns = FileState::kUnknown;
  users.after.checksum = UINT64_MAX;
  KeptFile status;
  status.change = NightChange::kReplaced;
  status.kept_as = KeptAs::kLink;
  status.kept_name = "00000001.KEP";
  status.host_name = "status.dat";
  status.dos_path = "C:\\BBS\\STATUS.DAT";
  status.before = {.exists = true, .device = 7, .inode = 13, .size = 5746, .mtime_ns = 1, .ctime_ns = 2, .checksum = {}};
  status.kept_device = 7;
  status.kept_inode = 13;
  status.after = {.exists = true, .device = 7, .inode = 14, .size = 5746, .mtime_ns = 3, .ctime_ns = 4, .checksum = {}};
  KeptFile created;
  created.host_name = "USER.LOG";
  created.dos_path = "C:\\BBS\\GFILES\\USER.LOG";
  created.after = {.exists = true, .device = 7, .inode = 15, .size = 10, .mtime_ns = 5, .ctime_ns = 6, .checksum = {}};
  night.files = {users, status, created};
  return night;
}

TEST(KeptNightList, ReadsBackWhatIsWritten) {
  const KeptNight night = SmallNight();
  const std::optional<KeptNight> read = ParseManifest(ManifestText(night));
  ASSERT_TRUE(read);
  EXPECT_EQ(ManifestText(*read), ManifestText(night));
  ASSERT_EQ(read->files.size(), 3u);
  EXPECT_EQ(read->files[0].after.ctime_ns, FileState::kUnknown);
  EXPECT_EQ(read->files[0].after.checksum, UINT64_MAX);
  EXPECT_EQ(read->files[0].kept_checksum, 0x0123456789abcdefull);
  EXPECT_EQ(read->files[1].before.ctime_ns, 2);
  EXPECT_FALSE(read->files[1].kept_checksum);
}

// What no night writes is damage, not a night.
TEST(KeptNightList, RefusesWhatNoNightWrites) {
  struct Row {
    const char* name;
    std::function<void(KeptNight&)> edit;
  };
  const std::vector<Row> rows = {
      {"a file named twice",
       [](KeptNight& n) {
         n.files[2].dos_path = n.files[0].dos_path;
         n.files[2].host_name = "USER.LST";
       }},
      {"two entries of one kept file", [](KeptNight& n) { n.files[1].kept_name = n.files[0].kept_name; }},
      {"a link that is not of the old inode", [](KeptNight& n) { n.files[1].kept_inode = 14; }},
      {"a copy without its checksum", [](KeptNight& n) { n.files[0].kept_checksum.reset(); }},
      {"a kept file of a file that was not there", [](KeptNight& n) { n.files[1].before.exists = false; }},
      {"a line longer than any night writes", [](KeptNight& n) { n.began = std::string(kMostListLine, '0'); }},
  };
  for (const Row& row : rows) {
    KeptNight night = SmallNight();
    row.edit(night);
    EXPECT_FALSE(ParseManifest(ManifestText(night))) << row.name;
  }
}

}  // namespace
}  // namespace qs
