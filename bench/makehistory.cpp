// makehistory: writes a scratch board with a long day history and many
// small message bases, for timing quarnell-stats against quarnell-check.
//
//   makehistory DIR [DAYS [BOARDS [MESSAGES]]]
//
// DIR becomes drive C: DIR/BBS/STATUS.DAT and the nine directories it
// names; GFILES holds USER.LST and NAMES.LST (200 users over a few security
// levels), ZLOG.DAT with DAYS closed days (32768), newest first, one night
// in ten skipped, and BOARDS.DAT with BOARDS boards (1000), each with a base
// of MESSAGES messages (40), every fourth one deleted. Written straight to
// the host files, streamed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/datetext.h"
#include "bench/generatedboard.h"
#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"

namespace {

namespace fs = std::filesystem;

using bench::Put;

void WriteSystem(const fs::path& bbs) {
  qs::StatusRecord status = bench::MakeDefaultTree(bbs);
  status.LastRunDate = "12/23/26";
  std::ofstream out(bbs / "STATUS.DAT", std::ios::binary);
  Put(out, status);
  std::ofstream(bbs / "TRAP" / "S1OP.LOG", std::ios::binary) << "bench day\r\n";
}

void WriteUsers(const fs::path& gfiles) {
  std::ofstream users(gfiles / "USER.LST", std::ios::binary);
  std::ofstream names(gfiles / "NAMES.LST", std::ios::binary);
  qs::UserRecord user = qs::BuildDefaultSysop("BENCH");
  Put(users, user);
  const uint8_t levels[] = {10, 10, 10, 20, 50, 100};
  for (int n = 1; n <= 200; ++n) {
    user.UserName = "USER " + std::to_string(n);
    user.SecurityLevel = n == 1 ? 255 : levels[n % 6];
    Put(users, user);
    qs::NameIndexEntry entry = qs::BuildDefaultNameEntry();
    entry.UserName = user.UserName.str();
    entry.UserNumber.set(static_cast<int16_t>(n));
    Put(names, entry);
  }
}

// Night after night from 18 August 1989, every tenth night skipped (the
// next record then covers two days), written newest first; 32768 days reach
// into the 2070s, so the history crosses the century.
void WriteHistory(const fs::path& gfiles, uint32_t days) {
  std::vector<std::string> dates;
  std::tm when{};
  when.tm_year = 89, when.tm_mon = 7, when.tm_mday = 18, when.tm_hour = 12;
  for (uint32_t i = 0; i < days; ++i) {
    dates.push_back(qc::DateTextOf(when));
    when.tm_mday += (i % 10 == 9) ? 2 : 1;
    std::mktime(&when);
  }
  std::ofstream history(gfiles / "ZLOG.DAT", std::ios::binary);
  for (uint32_t i = 0; i < days; ++i) {
    qs::DayStatsRecord day = qc::ZeroRecord<qs::DayStatsRecord>();
    day.StatsDate = dates[days - 1 - i];
    day.Calls.set(static_cast<int16_t>(20 + i % 37));
    day.ActiveMinutes.set(static_cast<int16_t>(300 + i % 500));
    day.PublicMessages.set(static_cast<int16_t>(i % 11));
    day.UploadKilobytes.set(static_cast<int32_t>(i % 9000));
    Put(history, day);
  }
}

void WriteBases(const fs::path& bbs, uint32_t boards, uint32_t messages) {
  std::ofstream list(bbs / "GFILES" / "BOARDS.DAT", std::ios::binary);
  std::ofstream(bbs / "MSGS" / "EMAIL.BRD", std::ios::binary);
  std::ofstream(bbs / "MSGS" / "EMAIL.MIX", std::ios::binary);
  for (uint32_t b = 0; b < boards; ++b) {
    const std::string stem = "B" + std::to_string(b);
    qs::BoardRecord board = qc::ZeroRecord<qs::BoardRecord>();
    board.BoardTitle = "Board " + std::to_string(b);
    board.BaseName = stem;
    board.MaxMessages.set(static_cast<uint16_t>(messages / 2));
    Put(list, board);
    std::ofstream brd(bbs / "MSGS" / (stem + ".BRD"), std::ios::binary);
    std::ofstream mix(bbs / "MSGS" / (stem + ".MIX"), std::ios::binary);
    int32_t pos = 0;
    for (uint32_t m = 0; m < messages; ++m) {
      qs::MessageIndexEntry entry = qc::ZeroRecord<qs::MessageIndexEntry>();
      entry.MessageId.set(1 + m);
      entry.ReplyToIndex.set(-1);
      if (m % 4 != 3) entry.EntryFlags.insert(qs::kActive);
      std::string text;
      for (int line = 0; line < 6; ++line) text += std::string("\xff\x30", 2) + std::string(48, 'a' + line);
      pos = bench::AppendMessage(brd, mix, entry, text, pos);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: makehistory DIR [DAYS [BOARDS [MESSAGES]]]\n");
    return 2;
  }
  const fs::path bbs = fs::path(argv[1]) / "BBS";
  const uint32_t days = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 32768;
  const uint32_t boards = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1000;
  const uint32_t messages = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 40;
  WriteSystem(bbs);
  WriteUsers(bbs / "GFILES");
  WriteHistory(bbs / "GFILES", days);
  WriteBases(bbs, boards, messages);
  return 0;
}
