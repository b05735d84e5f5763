#include "stats/board.h"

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

// An interrupted pack leaves a marker; the next full run first acts on it
// by the packer's own rule, so the pair forecast is the one it then packs.
// The marker is an entry, as the packer sees it: a link is not followed.
qs::PairFiles FilesTheNextPackSees(const std::string& stem_path) {
  const qs::BaseFiles base{stem_path};
  // The marker first: without it the work files do not matter, and a
  // failing lookup names the file that was looked for first.
  const bool marker = qp::EntryPresent(base.marker());
  const bool pk1 = marker && qp::FilePresent(base.pk1());
  const bool pk2 = marker && qp::FilePresent(base.pk2());
  return qs::PairTheNextPackSees(base, qs::StateOfReplacement(marker, pk1, pk2));
}

// The live count and the packer's own dry run over the pair: what it keeps
// is what stays, the rest is reclaimed.
void ForecastPack(BaseFigures& base, qp::DosFile& brd, qp::DosFile& mix, int32_t max_messages) {
  const uint32_t entries = static_cast<uint32_t>(mix.Size() / static_cast<int64_t>(sizeof(qs::MessageIndexEntry)));
  qp::BufferedReader mix_reader(mix);
  qp::BufferedReader brd_reader(brd);
  base.messages = qs::CountLive(mix_reader, entries);
  qs::Trimmer trimmer(qs::TrimmingApplies(entries, max_messages) ? qs::TrimSurplus(base.messages, max_messages) : 0);
  const std::string new_brd_name = brd.dos_name();
  try {
    qs::PackTally tally = qs::CopyLiveMessages(qs::CopySources{mix_reader, brd_reader, brd.dos_name(), new_brd_name},
                                               qs::CopyTargets{}, entries, qs::IsPrivateMailStem(base.stem), &trimmer,
                                               {});
    base.reclaims = base.bytes - tally.new_size - static_cast<int64_t>(tally.kept) * sizeof(qs::MessageIndexEntry);
  } catch (const qp::DosError& error) {
    base.note = "the next pack stops here with " + std::string(error.what()) + "; quarnell-check tells more";
  }
}

BaseFigures ReadBase(const std::string& msgs, std::string label, const std::string& base_name, std::string title,
                     int32_t max_messages) {
  BaseFigures base;
  base.label = std::move(label);
  base.title = std::move(title);
  base.stem = qs::BaseStem(base_name);
  if (!qs::IsPackableStem(base.stem)) {
    base.note = "its name is not a plain DOS file name; the pack skips it";
    return base;
  }
  // Only missing files are "no message files yet": a lookup that fails is
  // the base's note like any other failure to read it.
  try {
    const qs::PairFiles files = FilesTheNextPackSees(msgs + base.stem);
    if (!qp::FilePresent(files.brd) && !qp::FilePresent(files.mix)) {
      base.note = "no message files yet";
      return base;
    }
    qp::DosFile brd = qp::DosFile::Open(files.brd, qp::OpenMode::kRead);
    qp::DosFile mix = qp::DosFile::Open(files.mix, qp::OpenMode::kRead);
    base.present = true;
    base.bytes = brd.Size() + mix.Size();
    ForecastPack(base, brd, mix, max_messages);
  } catch (const qp::DosError& error) {
    base.present = false;
    base.note = Problem("the base", error);
  }
  return base;
}

std::vector<BaseFigures> ReadBases(const std::string& gfiles, const std::string& msgs,
                                   std::vector<std::string>& problems) {
  std::vector<BaseFigures> bases;
  bases.push_back(ReadBase(msgs, "Private Mail", "email", "", 0));
  try {
    qp::DosFile file = qp::DosFile::Open(gfiles + qs::kBoardsFile, qp::OpenMode::kRead);
    qc::ForEachRecord<qs::BoardRecord>(file, [&](int64_t n, const qs::BoardRecord& board) {
      bases.push_back(ReadBase(msgs, "Board #" + std::to_string(n + 1), board.BaseName.str(), board.BoardTitle.str(),
                               board.MaxMessages.get()));
    });
    NoteCutRecord<qs::BoardRecord>(file, "BOARDS.DAT", problems);
  } catch (const qp::DosError& error) {
    problems.push_back(Problem("BOARDS.DAT", error));
  }
  return bases;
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
  if (!msgs.empty()) figures.bases = ReadBases(gfiles, msgs, figures.problems);
  return figures;
}

}  // namespace qst
