#include "check/boardcheck.h"

#include <cstddef>
#include <string>

#include "check/basecheck.h"
#include "check/bridgecheck.h"
#include "check/drivereport.h"
#include "check/filefindings.h"
#include "check/historycheck.h"
#include "check/holders.h"
#include "check/keptcheck.h"
#include "check/statuscheck.h"
#include "check/userscheck.h"
#include "check/writecheck.h"
#include "platform/dospath.h"
#include "store/msgbase.h"
#include "store/packing.h"

namespace qk {
namespace {

constexpr int64_t kBoardSize = sizeof(qs::BoardRecord);

// BOARDS.DAT's own item, and the bases it lists.
std::vector<BaseTarget> ReadBoardList(std::string_view gfiles_path, Item& item, bool& readable) {
  std::vector<BaseTarget> bases;
  auto file = OpenItemFile(std::string(gfiles_path) + qs::kBoardsFile, "boards", item,
                           "the next pack stops with a run-time error before it changes anything");
  readable = file.has_value();
  if (!file) return bases;
  uint32_t count = WholeRecords(file->Size(), kBoardSize, item.name, item);
  item.Fact("boards", count);
  item.summary = std::to_string(count) + (count == 1 ? " board" : " boards");
  qp::BufferedReader reader(*file);
  reader.Seek(0);
  for (uint32_t i = 0; i < count; ++i) {
    qs::BoardRecord board;
    reader.ReadExact(&board, sizeof board);
    BaseTarget target;
    target.base_name = board.BaseName.str();
    target.max_messages = board.MaxMessages.get();
    target.label = "Board #" + std::to_string(static_cast<uint64_t>(i) + 1);
    target.boards_file = item.name;
    target.name_offset = static_cast<int64_t>(i) * kBoardSize + offsetof(qs::BoardRecord, BaseName);
    bases.push_back(std::move(target));
  }
  return bases;
}

}  // namespace

std::vector<Item> CheckMessageBases(std::string_view gfiles_path, std::string_view msgs_path) {
  std::vector<Item> items(1);
  bool list_readable = false;
  std::vector<BaseTarget> boards = ReadBoardList(gfiles_path, items[0], list_readable);
  if (msgs_path.empty()) return items;
  BaseTarget mail;
  mail.base_name = "email";
  mail.label = "Private Mail";
  boards.insert(boards.begin(), mail);
  // The bases in the order the pack takes them; a base that the list names
  // more than once is packed once for every listing, each time from what
  // the one before left.
  std::vector<qs::PackListing> listings;
  for (const BaseTarget& base : boards) listings.push_back({base.base_name, base.max_messages});
  const qs::BoardPackForecast forecast = qs::ForecastPack(std::string(msgs_path), listings, list_readable);
  // The whole pack's figure, where the pack runs to its end.
  if (const auto reclaimed = forecast.reclaimed()) items[0].Fact("pack_reclaims_bytes", *reclaimed);
  for (size_t i = 0; i < boards.size(); ++i) items.push_back(CheckBase(msgs_path, boards[i], forecast.listings[i]));
  return items;
}

Report CheckBoard() {
  Report report;
  report.home = qp::CurrentDosDirectory();
  StatusCheck status = CheckStatus();
  DescribeDrives(report, status.record);
  report.items.push_back(std::move(status.item));
  const BoardDirectories& dirs = status.directories;
  if (!dirs.gfiles.empty()) {
    for (Item& item : CheckUsers(dirs.gfiles)) report.items.push_back(std::move(item));
    report.items.push_back(CheckHistory(dirs.gfiles));
    for (Item& item : CheckMessageBases(dirs.gfiles, dirs.msgs)) report.items.push_back(std::move(item));
  }
  for (Item& item : CheckKeptNights()) report.items.push_back(std::move(item));
  report.items.push_back(CheckBoardUserCanWrite(status.record));
  if (std::optional<Item> served = CheckNightBridge()) report.items.push_back(std::move(*served));
  if (std::optional<Item> holders = CheckHolders(dirs)) report.items.push_back(std::move(*holders));
  return report;
}

}  // namespace qk
