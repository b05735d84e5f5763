// Crash rules:
// - USER.LST is rewritten in place, one record at a time; a crash leaves
//   some users with the new day's time, and the next full run (STATUS.DAT
//   still holds the old date) gives it to all of them again.
// - ZLOG.DAT is replaced whole: the new history goes to ZLOG.$$$, is flushed
//   and renamed over the old file, so a crash leaves the old history or the
//   new one, never a half-shifted file.
// - USER.LOG is started afresh; losing it loses only the new day's heading.

#include "maint/rollover.h"

#include "common/datetext.h"
#include "common/recordfile.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"

namespace qm {
namespace {

void GiveUsersTime(RunContext& ctx, const std::string& gfiles) {
  ctx.screen.Line("Giving users time");
  auto users = qc::RecordFile<qs::UserRecord>::Open(gfiles + "user.lst", qp::OpenMode::kReadWrite);
  // Record 0 is no user. A partial record at the end is left as it is.
  const uint32_t count = users.Count();
  for (uint32_t k = 1; k < count; ++k) {
    qs::UserRecord user = users.Read(k);
    GiveUserTime(user, ctx.status);
    users.Write(k, user);
  }
  users.Close();
}

// Mend: only a missing history is created, and as a fresh installation's
// (two records), not as two undated copies of the day being closed. Any
// other failure to open it stops the run; it used to truncate the history.
qp::DosFile OpenHistory(const std::string& name) {
  try {
    return qp::DosFile::Open(name, qp::OpenMode::kReadWrite);
  } catch (const qp::DosError& error) {
    if (error.code() != qp::kFileNotFound) throw;
  }
  const qs::DefaultDayHistory fresh = qs::BuildDefaultDayHistory();
  qp::DosFile file = qp::DosFile::Create(name);
  file.Write(fresh.records, sizeof fresh.records);
  file.Close();
  return qp::DosFile::Open(name, qp::OpenMode::kReadWrite);
}

// The closed day first, then the old records in order: record k becomes
// record k + 1. A partial record at the end of the old file is dropped, as
// the record-by-record shift overwrote it.
void PushClosedDay(qp::DosFile& history, const std::string& name, const qs::DayStatsRecord& closed) {
  const int64_t count = history.Size() / static_cast<int64_t>(sizeof(qs::DayStatsRecord));
  qp::ReplacementFile replacement(name);
  qp::BufferedWriter out(replacement.file());
  out.Write(&closed, sizeof closed);
  qp::BufferedReader in(history);
  in.Seek(0);
  qs::DayStatsRecord record;
  for (int64_t k = 0; k < count; ++k) {
    in.ReadExact(&record, sizeof record);
    out.Write(&record, sizeof record);
  }
  out.Flush();
  history.Close();
  replacement.Commit();
}

void UpdateHistory(RunContext& ctx, const std::string& gfiles) {
  const std::string name = gfiles + "zlog.dat";
  qp::DosFile history = OpenHistory(name);
  ctx.screen.Line("Updating ZLOG.DAT");
  ctx.day_buffer = ctx.status.TodayStats;
  ctx.day_buffer.StatsDate = ctx.status.LastRunDate;
  PushClosedDay(history, name, ctx.day_buffer);
}

void StartCallersLog(RunContext& ctx, const std::string& gfiles) {
  ctx.status.LastRunDate = qc::TodayDateText();
  ctx.screen.Line("Updating user log");
  qp::DosFile log = qp::DosFile::Create(gfiles + "user.log");
  log.Write("\r\nCallers log for " + qc::TodayDateText() + ":\r\n\r\n");
  log.Close();
}

void ClearTodayStats(RunContext& ctx) {
  ctx.status.TodayStats.StatsDate = qc::TodayDateText();
  qs::ClearDayCounters(ctx.status.TodayStats);
}

}  // namespace

void GiveUserTime(qs::UserRecord& user, const qs::StatusRecord& status) {
  user.TimeToday.set(static_cast<int16_t>(status.DailyMinutesByLevel[user.SecurityLevel].get()));
  user.DayCounterB.set(0);
  user.DayCounterA = 0;
}

void DailyRollover(RunContext& ctx) {
  ctx.screen.TextColour(9);
  const std::string gfiles = ctx.status.GfilesPath.str();
  GiveUsersTime(ctx, gfiles);
  UpdateHistory(ctx, gfiles);
  StartCallersLog(ctx, gfiles);
  ClearTodayStats(ctx);
}

}  // namespace qm
