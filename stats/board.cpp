#include "stats/board.h"

#include <map>

#include "common/recordfile.h"
#include "platform/clock.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/packing.h"
#include "store/status.h"
#include "store/users.h"

namespace qst {
namespace {

std::string Problem(const std::string& what, const qp::DosError& error) {
  // A path that did not resolve says where it was looked for.
  return what + " can't be read (" + error.place() + "): " + qp::DosErrorReason(error.code()) +
         (error.note().empty() ? std::string() : "; " + error.note());
}

qs::StatusRecord ReadSystemRecord() {
  std::string refused;
  qp::DosFile file = qs::OpenStatusForReading(refused);
  if (!refused.empty()) throw CannotRead(refused);
  if (file.Size() < static_cast<int64_t>(sizeof(qs::StatusRecord))) {
    throw CannotRead(file.dos_name() + " is " + std::to_string(file.Size()) +
                     " bytes, less than one system record; quarnell-check tells more");
  }
  qs::StatusRecord record;
  file.Seek(0);
  file.ReadExact(&record, sizeof record);
  return record;
}

// A record cut by the end of the file is not counted, and is said.
template <typename Record>
void NoteCutRecord(qp::DosFile& file, const std::string& what, std::vector<std::string>& problems) {
  const int64_t cut = qc::CutRecordBytes<Record>(file);
  if (cut == 0) return;
  problems.push_back(what + " (" + file.dos_name() + "): " + qc::PartialRecordText(cut, sizeof(Record)) +
                     ", not counted; quarnell-check tells more");
}

UserFigures ReadUsers(const std::string& gfiles, std::vector<std::string>& problems) {
  UserFigures figures;
  qp::DosFile file = qp::DosFile::Open(gfiles + qs::kUsersFile, qp::OpenMode::kRead);
  qc::ForEachRecord<qs::UserRecord>(file, [&figures](int64_t n, const qs::UserRecord& user) {
    if (n == 0) return;  // record 0 is no user
    ++figures.users;
    ++figures.by_level[user.SecurityLevel];
  });
  figures.readable = true;
  NoteCutRecord<qs::UserRecord>(file, "USER.LST", problems);
  return figures;
}

// One listing of the pack as the page shows it: the files as they stand,
// and what the whole board's forecast says this listing's pack gives back.
BaseFigures FiguresOf(const std::string& label, std::string title, const qs::PackForecast& f,
                      const qs::PackForecast& first) {
  using Kind = qs::PackForecast::Kind;
  BaseFigures base;
  base.label = label;
  base.title = std::move(title);
  base.stem = f.stem;
  switch (f.kind) {
    case Kind::kNotAName:
      base.note = "its name is not a plain DOS file name; the pack skips it";
      return base;
    case Kind::kNoFiles:
      base.note = "no message files yet";
      return base;
    case Kind::kUnreadable:
    case Kind::kRefused:
      base.note = Problem("the base", *f.error);
      if (f.kind == Kind::kRefused) base.note += "; the next pack stops before it changes anything";
      return base;
    case Kind::kSkipped:
      if (f.error) {
        base.note = Problem("the base", *f.error);
        return base;
      }
      base.note = "its .BRD is read-only: the pack skips it";
      break;
    case Kind::kStops:
      base.note = "the next pack stops here with Runtime error " + std::to_string(*f.stop_code) + " at " +
                  f.stop_place + "; quarnell-check tells more";
      break;
    case Kind::kUnchanged:
    case Kind::kPacked:
      if (f.refuses_run) {
        base.note = "its .MIX is read-only: the next pack stops before it changes anything";
      } else if (!f.work_in_the_way.empty()) {
        base.note = f.work_in_the_way + " is in the way of the pack's work file: the next pack stops before it "
                    "changes anything";
      }
      break;
  }
  // The files as they stand: those of the base's first listing.
  base.present = true;
  base.messages = first.live;
  base.bytes = first.brd_size + first.mix_size;
  if (f.kind != Kind::kStops) base.reclaims = f.reclaimed();
  return base;
}

void ReadBases(const std::string& gfiles, const std::string& msgs, BoardFigures& figures) {
  struct Shown {
    std::string label, title;
  };
  std::vector<Shown> shown{{"Private Mail", ""}};
  std::vector<qs::PackListing> listings{{"email", 0}};
  bool list_readable = true;
  try {
    qp::DosFile file = qp::DosFile::Open(gfiles + qs::kBoardsFile, qp::OpenMode::kRead);
    qc::ForEachRecord<qs::BoardRecord>(file, [&](int64_t n, const qs::BoardRecord& board) {
      shown.push_back({"Board #" + std::to_string(n + 1), board.BoardTitle.str()});
      listings.push_back({board.BaseName.str(), board.MaxMessages.get()});
    });
    NoteCutRecord<qs::BoardRecord>(file, "BOARDS.DAT", figures.problems);
  } catch (const qp::DosError& error) {
    figures.problems.push_back(Problem("BOARDS.DAT", error));
    list_readable = false;
  }
  const qs::BoardPackForecast forecast = qs::ForecastPack(msgs, listings, list_readable);
  std::map<std::string, size_t> first_listing;
  for (size_t i = 0; i < listings.size(); ++i) {
    const qs::PackForecast& f = forecast.listings[i];
    const size_t first = first_listing.emplace(f.stem, i).first->second;
    figures.bases.push_back(FiguresOf(shown[i].label, shown[i].title, f, forecast.listings[first]));
    figures.bases.back().repeat = first != i && qs::IsPackableStem(f.stem);
  }
  figures.pack_reclaims = forecast.reclaimed();
  figures.pack_refused = forecast.refused;
  if (forecast.stops_at && !forecast.refused) figures.pack_stops_at = figures.bases[*forecast.stops_at].label;
}

}  // namespace

BoardFigures ReadBoard() {
  BoardFigures figures;
  figures.home = qp::CurrentDosDirectory();
  const qs::StatusRecord status = ReadSystemRecord();
  figures.system_name = status.SystemName.str();
  figures.last_run = status.LastRunDate.str();
  figures.last_run_date = ParseDateText(figures.last_run);
  const std::tm now = qp::LocalNow();
  figures.today = CalendarDate{now.tm_year + 1900, now.tm_mon + 1, now.tm_mday};
  const std::string gfiles = status.GfilesPath.str();
  const std::string msgs = status.MsgsPath.str();
  // An empty path would name files in the home directory instead.
  if (gfiles.empty() || msgs.empty()) {
    figures.problems.push_back(std::string("status.dat names no ") + (gfiles.empty() ? "GFILES" : "MSGS") +
                               " directory; quarnell-check tells more");
  }
  if (gfiles.empty()) return figures;
  try {
    figures.history = ReadHistory(gfiles + qs::kHistoryFile);
  } catch (const qp::DosError& error) {
    figures.problems.push_back(Problem("ZLOG.DAT", error));
  }
  try {
    figures.users = ReadUsers(gfiles, figures.problems);
  } catch (const qp::DosError& error) {
    figures.problems.push_back(Problem("USER.LST", error));
  }
  if (!msgs.empty()) ReadBases(gfiles, msgs, figures);
  return figures;
}

}  // namespace qst
