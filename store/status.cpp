#include "store/status.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "common/bitsets.h"
#include "common/recordfile.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "store/wholefile.h"

namespace qs {
namespace {

// The blocks are bytes to us; their 16-bit items are stored little-endian.
void PutWord(uint8_t* block, size_t offset, int value) {
  qc::LeU16 word;
  word.set(static_cast<uint16_t>(value));
  block[offset] = word.bytes[0];
  block[offset + 1] = word.bytes[1];
}

void PutBytes(uint8_t* block, size_t offset, std::initializer_list<int> bytes) {
  for (int b : bytes) block[offset++] = static_cast<uint8_t>(b);
}

void StorePaths(StatusRecord& r, const InstallPathSet& p) {
  for (const StatusDirectory& directory : kStatusDirectories) r.*directory.field = p.*directory.install;
}

void StoreBlocksAToB(StatusRecord& r) {
  PutWord(r.BlockA, 0, 9999);
  PutWord(r.BlockB, 10, 60);
}

void StoreAccessTexts(StatusRecord& r) {
  static constexpr const char* kDefaults[18] = {"s255", "s250", "s199", "s230", "s250", "s255",
                                                "s11",  "s11",  "s100", "s100", "s100", "s100",
                                                "s50",  "s230", "s255", "s200", "s255", "s21"};
  for (int k = 0; k < 18; ++k) r.AccessTexts[k] = kDefaults[k];
}

void StoreBlocksCToE(StatusRecord& r) {
  PutBytes(r.BlockC, 0, {20, 5, 20, 3, 15, 50, 120, 160, 4, 20, 4, 3});
  PutWord(r.BlockC, 12, 10);
  PutWord(r.BlockC, 14, 100);
  PutBytes(r.BlockD, 0, {0, 80, 25});
  PutBytes(r.BlockE, 0, {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0});
  PutWord(r.BlockE, 19, 1);
  PutWord(r.BlockE, 21, -1);
  PutWord(r.BlockE, 23, 2);
  PutWord(r.BlockE, 25, 5);
  PutBytes(r.BlockE, 27, {1, 0, 1, 0});
}

struct ArchiverDefault {
  int flag;
  const char* extension;
  const char* view;
  const char* add;
  const char* extract;
  const char* test;
  const char* extra;
  int value;
};

void StoreArchivers(StatusRecord& r) {
  static constexpr ArchiverDefault kArchivers[5] = {
      {1, "ZIP", "/1", "PKZIP -aex @F @I", "PKUNZIP @F @I", "PKUNZIP -t @F", "PKZIP -z @F", 0},
      {0, "ARC", "/2", "PKPAK a @F @I", "PKUNPAK @F @I", "PKUNPAK -t @F", "PKPAK x @F", 0},
      {0, "PAK", "/2", "PAK a @F @I", "PAK e @F @I", "PAK t @F", "", -1},
      {0, "LZH", "/4", "LHARC a @F @I", "LHARC e @F @I", "LHARC t @F", "", 0},
      {0, "ZOO", "/3", "ZOO aP: @F @I", "ZOO x @F @I", "ZOO xNd @F", "ZOO cA @F", 0},
  };
  for (int k = 0; k < 5; ++k) {
    const ArchiverDefault& d = kArchivers[k];
    ArchiverEntry& e = r.Archivers[k];
    e.EntryFlag = static_cast<uint8_t>(d.flag);
    e.Extension = d.extension;
    e.ViewCommand = d.view;
    e.AddCommand = d.add;
    e.ExtractCommand = d.extract;
    e.TestCommand = d.test;
    e.ExtraCommand = d.extra;
    e.EntryValue.set(static_cast<int16_t>(d.value));
  }
}

void StoreBlocksFToH(StatusRecord& r) {
  r.InfoLines[0] = r.SystemName.str() + "  " + r.SystemPhone.str();
  PutBytes(r.BlockF, 0, {1, 0, 3, 10, 100, 0, 0});
  r.DeviceName = "COM1";
  PutWord(r.BlockG, 0, 500);
  PutWord(r.BlockG, 2, 100);
  PutBytes(r.BlockG, 4, {20, 20});
  PutBytes(r.BlockH, 0, {20, 20});
  qc::FlagSet flags = qc::ZeroRecord<qc::FlagSet>();
  flags.insert(5);
  flags.insert(8);
  std::copy(flags.bytes, flags.bytes + 3, r.BlockH + 6);
  PutBytes(r.BlockH, 11, {50, 50});
  r.MenuName = "MAIN";
  r.BulletinName = "BULLET";
}

struct LevelRange {
  int last;  // the highest level of the range
  uint16_t daily, table2, table3, table4;
};

void StoreLevelTables(StatusRecord& r) {
  static constexpr LevelRange kRanges[] = {
      {9, 1, 1, 2, 2},       {19, 10, 1, 2, 2},     {29, 20, 3, 3, 5},     {39, 40, 5, 3, 5},
      {49, 50, 5, 3, 5},     {59, 80, 10, 3, 5},    {69, 90, 10, 5, 10},   {79, 100, 10, 5, 10},
      {89, 110, 10, 5, 10},  {99, 120, 10, 5, 10},  {199, 130, 15, 5, 10}, {239, 150, 20, 5, 10},
      {249, 200, 20, 5, 10}, {250, 250, 20, 5, 10}, {255, 6000, 20, 5, 10},
  };
  const LevelRange* range = kRanges;
  for (int level = 0; level < 256; ++level) {
    if (level > range->last) ++range;
    r.DailyMinutesByLevel[level].set(range->daily);
    r.LevelTable2[level].set(range->table2);
    r.LevelTable3[level].set(range->table3);
    r.LevelTable4[level].set(range->table4);
    r.LevelTable5[level].set(10);
  }
}

void StoreBlocksIToJ(StatusRecord& r) {
  PutBytes(r.BlockI, 0, {1, 0});
  PutWord(r.BlockI, 6, 1);
  PutBytes(r.BlockJ, 2, {0, 0, 1});
}

}  // namespace

StatusRecord BuildDefaultStatus(const InstallPathSet& paths, std::string_view password1,
                                std::string_view password3) {
  StatusRecord r = qc::ZeroRecord<StatusRecord>();
  StorePaths(r, paths);
  r.SystemName = "Quarnell BBS";
  r.SystemPhone = "000-000-0000";
  r.SysopName = "System Operator";
  r.SystemPassword1 = password1;
  r.SystemPassword3 = password3;
  StoreBlocksAToB(r);
  StoreAccessTexts(r);
  r.SystemDate = qc::TodayDateText();
  StoreBlocksCToE(r);
  r.SysopLogCount = 7;
  StoreArchivers(r);
  StoreBlocksFToH(r);
  StoreLevelTables(r);
  // A second reading of the clock: an install across midnight may leave the
  // two dates a day apart, as the board's own installer did.
  r.LastRunDate = qc::TodayDateText();
  StoreBlocksIToJ(r);
  return r;
}

void WriteDefaultStatus(const InstallPathSet& paths, std::string_view password1, std::string_view password3) {
  const StatusRecord record = BuildDefaultStatus(paths, password1, password3);
  WriteWholeFile(kStatusFile, record);
}

qp::DosFile OpenStatusForReading(std::string& refused) {
  try {
    return qp::DosFile::Open(kStatusFile, qp::OpenMode::kRead);
  } catch (const qp::DosError& error) {
    refused = "no readable status.dat in " + qp::CurrentDosDirectory() + " (" + qp::DosErrorReason(error) +
              "); start it in the board's home directory";
    return {};
  }
}

namespace {

// Counts wrap as the board's own 16- and 32-bit counters do.
template <typename Field, typename Value>
void AddCount(Field& ours, const Field& as_read, const Field& now) {
  using Unsigned = std::make_unsigned_t<Value>;
  const Unsigned sum = static_cast<Unsigned>(static_cast<Unsigned>(ours.get()) + static_cast<Unsigned>(now.get()) -
                                             static_cast<Unsigned>(as_read.get()));
  ours.set(static_cast<Value>(sum));
}

}  // namespace

StatusRecord KeepNodeChanges(const StatusRecord& as_read, const StatusRecord& now, const StatusRecord& ours) {
  StatusRecord merged = ours;
  const auto* read_bytes = reinterpret_cast<const uint8_t*>(&as_read);
  const auto* now_bytes = reinterpret_cast<const uint8_t*>(&now);
  const auto* our_bytes = reinterpret_cast<const uint8_t*>(&ours);
  auto* merged_bytes = reinterpret_cast<uint8_t*>(&merged);
  const size_t counters_from = offsetof(StatusRecord, TodayStats) + offsetof(DayStatsRecord, AuxCounters);
  const size_t counters_to = offsetof(StatusRecord, TodayStats) + sizeof(DayStatsRecord);
  for (size_t i = 0; i < sizeof(StatusRecord); ++i) {
    if (i >= counters_from && i < counters_to) continue;
    if (our_bytes[i] == read_bytes[i]) merged_bytes[i] = now_bytes[i];
  }
  DayStatsRecord& day = merged.TodayStats;
  const DayStatsRecord& read_day = as_read.TodayStats;
  const DayStatsRecord& now_day = now.TodayStats;
  for (size_t k = 0; k < 5; ++k) AddCount<qc::LeI16, int16_t>(day.AuxCounters[k], read_day.AuxCounters[k], now_day.AuxCounters[k]);
  for (qc::LeI16 DayStatsRecord::*field :
       {&DayStatsRecord::ActiveMinutes, &DayStatsRecord::Calls, &DayStatsRecord::NewUsers,
        &DayStatsRecord::PublicMessages, &DayStatsRecord::PrivateMessages, &DayStatsRecord::FeedbackMessages,
        &DayStatsRecord::CriticalErrors, &DayStatsRecord::FilesUploaded, &DayStatsRecord::FilesDownloaded}) {
    AddCount<qc::LeI16, int16_t>(day.*field, read_day.*field, now_day.*field);
  }
  AddCount<qc::LeI32, int32_t>(day.UploadKilobytes, read_day.UploadKilobytes, now_day.UploadKilobytes);
  AddCount<qc::LeI32, int32_t>(day.DownloadKilobytes, read_day.DownloadKilobytes, now_day.DownloadKilobytes);
  return merged;
}

}  // namespace qs
