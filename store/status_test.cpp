#include "store/status.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"
#include "tests/support/fieldchecks.h"
#include "tests/support/installedboard.h"

namespace qs {
namespace {

using namespace qt;

const InstallPathSet kPaths = InstalledPaths();

TEST(DefaultStatus, FieldsAsTheTableSays) {
  const StatusRecord r = BuildDefaultStatus(kPaths, "PW-ONE", "PW-THREE");
  const std::string today = r.SystemDate.str();
  const Field fields[] = {
      {"GfilesPath", 0, StoredText("C:\\BBS\\GFILES\\", 79)},
      {"AfilesPath", 80, StoredText("C:\\BBS\\AFILES\\", 79)},
      {"MenusPath", 160, StoredText("C:\\BBS\\MENUS\\", 79)},
      {"TrapPath", 240, StoredText("C:\\BBS\\TRAP\\", 79)},
      {"MsgsPath", 320, StoredText("C:\\BBS\\MSGS\\", 79)},
      {"TfilesPath", 400, StoredText("C:\\BBS\\TFILES\\", 79)},
      {"TempPath", 480, StoredText("C:\\BBS\\TEMP\\", 79)},
      {"QueuePath", 560, StoredText("C:\\BBS\\QUEUE\\", 79)},
      {"SystemName", 640, StoredText("Quarnell BBS", 80)},
      {"SystemPhone", 721, StoredText("000-000-0000", 12)},
      {"SysopName", 734, StoredText("System Operator", 30)},
      {"BlockA", 765, Raw({0x0F, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"SystemPassword1", 777, StoredText("PW-ONE", 20)},
      {"SystemPassword2", 798, StoredText("", 20)},
      {"SystemPassword3", 819, StoredText("PW-THREE", 20)},
      {"BlockB", 840, Raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0})},
      {"SystemDate", 852, StoredText(today, 8)},
      {"zero 861", 861, std::string(24, '\0')},
      {"AccessTexts 1", 885, StoredText("s255", 20)},
      {"AccessTexts 7", 1011, StoredText("s11", 20)},
      {"AccessTexts 13", 1137, StoredText("s50", 20)},
      {"AccessTexts 18", 1242, StoredText("s21", 20)},
      {"zero 1263", 1263, std::string(100, '\0')},
      {"BlockC", 1363, Raw({20, 5, 20, 3, 15, 50, 120, 160, 4, 20, 4, 3, 10, 0, 100, 0})},
      {"SysopLogCount", 1379, Raw({7})},
      {"BlockD", 1380, Raw({0, 80, 25})},
      {"zero 1383", 1383, std::string(18, '\0')},
      {"BlockE", 1401, Raw({1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0xFF, 0xFF, 2, 0, 5, 0,
                            1, 0, 1, 0})},
      {"zero 1432", 1432, std::string(16, '\0')},
      {"archiver 1 flag and extension", 1448, Raw({1, 3, 'Z', 'I', 'P'})},
      {"archiver 1 AddCommand", 1448 + 31, StoredText("PKZIP -aex @F @I", 25)},
      {"archiver 3 EntryValue", 1448 + 2 * 137 + 135, Raw({0xFF, 0xFF})},
      {"archiver 3 ExtraCommand", 1448 + 2 * 137 + 109, StoredText("", 25)},
      {"archiver 5 ExtraCommand", 1448 + 4 * 137 + 109, StoredText("ZOO cA @F", 25)},
      {"archivers 6 to 8", 2133, std::string(411, '\0')},
      {"InfoLines", 2544, StoredText("Quarnell BBS  000-000-0000", 80) + StoredText("", 80) + StoredText("", 80)},
      {"BlockF", 2787, Raw({1, 0, 3, 10, 100, 0, 0})},
      {"DeviceName", 2794, StoredText("COM1", 10)},
      {"BlockG", 2805, Raw({0xF4, 0x01, 100, 0, 20, 20})},
      {"zero 2811", 2811, std::string(30, '\0')},
      {"BlockH", 2841, Raw({20, 20, 0, 0, 0, 0, 0x20, 0x01, 0x00, 0, 0, 50, 50, 0, 0, 0, 0, 0, 0, 0})},
      {"MenuName", 2861, StoredText("MAIN", 8)},
      {"NameField1 and 2", 2870, StoredText("", 12) + StoredText("", 12)},
      {"BulletinName", 2896, StoredText("BULLET", 8)},
      {"zero 2905", 2905, std::string(15, '\0')},
      {"LastRunDate", 5480, StoredText(today, 8)},
      {"BlockI", 5489, Raw({1, 0, 0, 0, 0, 0, 1, 0})},
      {"TodayStats", 5497, std::string(45, '\0')},
      {"BlockJ", 5542, Raw({0, 0, 0, 0, 1})},
      {"SwapPath", 5547, StoredText("C:\\BBS\\SWAP\\", 79)},
      {"zero 5627", 5627, std::string(119, '\0')},
  };
  for (const Field& f : fields) EXPECT_TRUE(BytesAt(BytesOf(r), f.name, f.offset, f.bytes));
  EXPECT_EQ(today.size(), 8u);
}

TEST(DefaultStatus, SecurityLevelTablesByRange) {
  const StatusRecord r = BuildDefaultStatus(kPaths, "", "");
  struct Level {
    int level, daily, t2, t3, t4;
  };
  const Level levels[] = {{0, 1, 1, 2, 2},       {9, 1, 1, 2, 2},       {10, 10, 1, 2, 2},     {19, 10, 1, 2, 2},
                          {20, 20, 3, 3, 5},     {30, 40, 5, 3, 5},     {59, 80, 10, 3, 5},    {60, 90, 10, 5, 10},
                          {99, 120, 10, 5, 10},  {100, 130, 15, 5, 10}, {239, 150, 20, 5, 10}, {249, 200, 20, 5, 10},
                          {250, 250, 20, 5, 10}, {251, 6000, 20, 5, 10}, {255, 6000, 20, 5, 10}};
  for (const Level& l : levels) {
    SCOPED_TRACE(l.level);
    EXPECT_EQ(r.DailyMinutesByLevel[l.level].get(), l.daily);
    EXPECT_EQ(r.LevelTable2[l.level].get(), l.t2);
    EXPECT_EQ(r.LevelTable3[l.level].get(), l.t3);
    EXPECT_EQ(r.LevelTable4[l.level].get(), l.t4);
    EXPECT_EQ(r.LevelTable5[l.level].get(), 10);
  }
}

TEST(DefaultStatus, LongTextsAreCut) {
  InstallPathSet paths = kPaths;
  paths.gfiles = "C:\\" + std::string(100, 'G') + "\\";
  const StatusRecord r = BuildDefaultStatus(paths, std::string(30, 'P'), "");
  EXPECT_EQ(r.GfilesPath.length, 79);
  EXPECT_EQ(r.GfilesPath.str(), paths.gfiles.substr(0, 79));
  EXPECT_EQ(r.SystemPassword1.str(), std::string(20, 'P'));
  EXPECT_EQ(r.AfilesPath.str(), kPaths.afiles);  // the neighbour is untouched
}

// Each row of the nine directories names its own field, at its offset.
TEST(StatusDirectories, EachRowIsItsField) {
  const std::pair<const char*, size_t> offsets[] = {{"GfilesPath", 0},  {"AfilesPath", 80}, {"MenusPath", 160},
                                                    {"TrapPath", 240},  {"MsgsPath", 320},  {"TfilesPath", 400},
                                                    {"TempPath", 480},  {"QueuePath", 560}, {"SwapPath", 5547}};
  const StatusRecord r{};
  size_t row = 0;
  for (const StatusDirectory& directory : kStatusDirectories) {
    SCOPED_TRACE(directory.name);
    EXPECT_STREQ(directory.name, offsets[row].first);
    EXPECT_EQ(directory.offset, offsets[row].second);
    EXPECT_EQ(reinterpret_cast<const char*>(&(r.*directory.field)) - reinterpret_cast<const char*>(&r),
              static_cast<std::ptrdiff_t>(directory.offset));
    ++row;
  }
}

}  // namespace
// A night that closed the day writes back cleared counters and a new date;
// what a node counted and changed meanwhile is kept: its counts add onto
// the new day, its other fields win where the night changed nothing, and
// the night's own fields stay the night's.
TEST(KeepNodeChanges, NodeCountsAddUpAndItsOtherChangesStay) {
  StatusRecord as_read = qc::ZeroRecord<StatusRecord>();
  as_read.LastRunDate = "01/01/27";
  as_read.TodayStats.StatsDate = "01/01/27";
  as_read.TodayStats.Calls.set(10);
  as_read.TodayStats.UploadKilobytes.set(2000000000);
  as_read.TodayStats.AuxCounters[4].set(32767);
  as_read.SystemName = "Board";

  StatusRecord now = as_read;  // what nodes made of the file meanwhile
  now.TodayStats.Calls.set(12);
  now.TodayStats.UploadKilobytes.set(2000000100);
  now.TodayStats.AuxCounters[4].set(-32768);  // one more, wrapped as the board wraps it
  now.SystemName = "Board II";

  StatusRecord ours = as_read;  // the night closed the day
  ours.LastRunDate = "01/02/27";
  ours.TodayStats.StatsDate = "01/02/27";
  qs::ClearDayCounters(ours.TodayStats);

  const StatusRecord merged = KeepNodeChanges(as_read, now, ours);
  EXPECT_EQ(merged.LastRunDate.str(), "01/02/27");
  EXPECT_EQ(merged.TodayStats.StatsDate.str(), "01/02/27");
  EXPECT_EQ(merged.TodayStats.Calls.get(), 2);
  EXPECT_EQ(merged.TodayStats.UploadKilobytes.get(), 100);
  EXPECT_EQ(merged.TodayStats.AuxCounters[4].get(), 1);
  EXPECT_EQ(merged.SystemName.str(), "Board II");
  EXPECT_EQ(merged.TodayStats.NewUsers.get(), 0);

  // Nothing changed by nodes: the night's record, byte for byte.
  const StatusRecord alone = KeepNodeChanges(as_read, as_read, ours);
  EXPECT_EQ(std::memcmp(&alone, &ours, sizeof ours), 0);
}

}  // namespace qs
