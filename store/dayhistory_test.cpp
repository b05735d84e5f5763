#include "store/dayhistory.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "store/status.h"
#include "store/users.h"
#include "tests/support/records.h"
#include "tests/support/scratchtree.h"

namespace qs {
namespace {
namespace fs = std::filesystem;

using qt::BytesOf;

TEST(DefaultDayHistory, TwoRecordsTheSecondUndated) {
  const DefaultDayHistory h = BuildDefaultDayHistory();
  const std::string first = std::string("\x08") + "08/18/89" + std::string(36, '\0');
  EXPECT_EQ(BytesOf(h.records[0]), first);
  EXPECT_EQ(BytesOf(h.records[1]), std::string(1, '\0') + first.substr(1));
  EXPECT_EQ(h.records[1].StatsDate.str(), "");
}

TEST(DayCounters, ClearingKeepsTheDate) {
  DayStatsRecord day;
  std::memset(&day, 0x5A, sizeof day);
  day.StatsDate = "03/05/24";
  ClearDayCounters(day);
  EXPECT_EQ(BytesOf(day), std::string("\x08") + "03/05/24" + std::string(36, '\0'));
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writers put their file into the current directory under its own name,
// with the bytes their Build function gives.
TEST(DefaultWriters, WriteTheBuiltRecordsIntoTheCurrentDirectory) {
  qt::ScratchTree tree;
  const fs::path dir = tree.root();
  tree.Enter("");
  std::ofstream(dir / "USER.LST") << std::string(5000, 'x');  // truncated, never a second file

  const InstallPathSet paths{"C:\\G\\", "C:\\M\\", "C:\\N\\", "C:\\T\\", "C:\\A\\",
                             "C:\\R\\", "C:\\E\\", "C:\\S\\", "C:\\Q\\"};
  WriteDefaultStatus(paths, "ONE", "THREE");
  WriteDefaultUsers("QUILT");
  WriteDefaultNames();
  WriteDefaultDayHistory();

  StatusRecord status = BuildDefaultStatus(paths, "ONE", "THREE");
  const std::string status_bytes = ReadAll(dir / "status.dat");
  EXPECT_EQ(status_bytes.size(), 5746u);
  EXPECT_EQ(status_bytes, BytesOf(status));  // unless the test ran across midnight
  const std::string sysop = BytesOf(BuildDefaultSysop("QUILT"));
  EXPECT_EQ(ReadAll(dir / "USER.LST"), sysop + sysop);
  EXPECT_FALSE(fs::exists(dir / "user.lst") && fs::exists(dir / "USER.LST") &&
               !fs::equivalent(dir / "user.lst", dir / "USER.LST"));
  const std::string entry = BytesOf(BuildDefaultNameEntry());
  EXPECT_EQ(ReadAll(dir / "names.lst"), entry + entry);
  EXPECT_EQ(ReadAll(dir / "zlog.dat"), BytesOf(BuildDefaultDayHistory()));
}

}  // namespace
}  // namespace qs
