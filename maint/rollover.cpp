// Crash rule of the rollover (the order is binding; every prefix of it is
// either "nothing happened" or "the next full run finishes it", because
// STATUS.DAT, which the run commits last, still holds the old LastRunDate
// until the very end, so the next full run repeats the rollover):
//
// 0. Before anything changes, the run proves that every step can be done:
//    USER.LST opens for writing, ZLOG.$$$ and USER.$$$ can be created and
//    removed in GFILES, and ZLOG.DAT and USER.LOG open for writing (neither
//    read-only nor immutable, either of which would refuse the rename): the
//    rollover's plan (store/nightplan.cpp), proven again as it starts.
// 1. USER.LST is rewritten in place, a block of records at a time (and the
//    records a node wrote meanwhile once more), and flushed (fsync) before
//    the history is touched. A crash leaves each user
//    with yesterday's fields or today's; the repeat gives everyone today's
//    again, which is the same bytes.
// 2. ZLOG.DAT is replaced whole through ZLOG.$$$ (flushed, renamed, the
//    directory flushed): it holds the old history or the new one. A missing
//    one is made the same way, the closed day over a fresh installation's
//    two records, so there is no moment at which it stands empty. A repeat
//    after the push would push the closed day a second time, so the push
//    first looks at the head of the history: the closed day carries the old
//    LastRunDate as its date, and no completed run ever leaves a head record
//    dated with the LastRunDate that STATUS.DAT holds (a run that pushes sets
//    LastRunDate to today, which differs from the date it pushed, or there
//    would have been no rollover). So a head dated LastRunDate is this day,
//    pushed by a run that died before STATUS.DAT: it is not pushed again,
//    and where the board has counted more since, the head is replaced by the
//    day as STATUS.DAT counts it now. No real day can carry that date, so
//    none is dropped. An empty
//    LastRunDate proves nothing (undated records are the installer's), and
//    there only a head equal byte for byte counts as pushed.
// 3. USER.LOG is replaced whole through USER.$$$: the three lines, then the
//    callers that nodes logged since the night began (liveguard.h); a repeat
//    writes the same three lines, and what nodes logged since it began.
// 4. TodayStats is cleared in memory only; STATUS.DAT, replaced last by the
//    run, commits the rollover.

#include "maint/rollover.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "common/datetext.h"
#include "maint/proof.h"
#include "maint/liveguard.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"

namespace qm {
namespace {

constexpr int64_t kUserSize = sizeof(qs::UserRecord);
constexpr int64_t kDaySize = sizeof(qs::DayStatsRecord);
// About 110 KB a block: few system calls, and a small window in which the
// board's own change to a user record of the block would be overwritten.
constexpr int64_t kUsersPerBlock = 128;

std::string UsersName(const std::string& gfiles) { return gfiles + qs::kUsersFile; }
std::string HistoryName(const std::string& gfiles) { return gfiles + qs::kHistoryFile; }
std::string CallersLogName(const std::string& gfiles) { return gfiles + qs::kCallersLogFile; }

// Record 0 is no user and is never read or written; a partial record at the
// end is left as it is.
// A user record that a node writes meanwhile keeps the node's change and
// gets the day's time too (liveguard.h). Flushed before the history says
// the day is closed.
void GiveUsersTime(RunContext& ctx, const std::string& gfiles) {
  ctx.screen.Line("Giving users time");
  // crash rule 1: in place, block by block, flushed before the history is touched.
  RewriteRecordsBesideNodes(UsersName(gfiles), kUserSize, 1, kUsersPerBlock, [&](void* record) {
    qs::UserRecord user;
    std::memcpy(&user, record, sizeof user);
    GiveUserTime(user, ctx.status);
    std::memcpy(record, &user, sizeof user);
  });
}

// Mend: only a missing history is made anew, and as a fresh installation's
// (two records), not as two undated copies of the day being closed. Any
// other failure to open it stops the run; it used to truncate the history.
std::optional<qp::DosFile> OpenHistory(const std::string& name) {
  try {
    return qp::DosFile::Open(name, qp::OpenMode::kReadWrite);
  } catch (const qp::DosError& error) {
    if (error.code() != qp::kFileNotFound) throw;
  }
  return std::nullopt;
}

// The closed day over a fresh installation's history, written whole through
// the replacement like every other push: a crash leaves no history or the
// whole new one, never an empty file that the next run would push onto.
void StartHistory(const std::string& name, const qs::DayStatsRecord& closed) {
  const qs::DefaultDayHistory fresh = qs::BuildDefaultDayHistory();
  qp::ReplacementFile replacement(name);
  replacement.file().Write(&closed, sizeof closed);
  replacement.file().Write(fresh.records, sizeof fresh.records);
  replacement.Commit();
}

bool SameBytes(const qs::DayStatsRecord& a, const qs::DayStatsRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

enum class HeadState { kOtherDay, kSameDay, kSameBytes };

// Whether the head of the history is the day being closed (see the crash rule).
HeadState HeadOfHistory(qp::DosFile& history, int64_t count, const qs::DayStatsRecord& closed) {
  if (count == 0) return HeadState::kOtherDay;
  qs::DayStatsRecord head;
  history.Seek(0);
  history.ReadExact(&head, sizeof head);
  if (SameBytes(head, closed)) return HeadState::kSameBytes;
  if (closed.StatsDate.size() != 0 && head.StatsDate == closed.StatsDate) return HeadState::kSameDay;
  return HeadState::kOtherDay;
}

// The closed day first, then the old records from `keep_from` on, in order.
// A partial record at the end of the old file is dropped, as the
// record-by-record shift overwrote it.
void ReplaceHistory(qp::DosFile& history, const std::string& name, const qs::DayStatsRecord& closed, int64_t count,
                    int64_t keep_from) {
  qp::ReplacementFile replacement(name);
  qp::BufferedWriter out(replacement.file());
  out.Write(&closed, sizeof closed);
  qp::BufferedReader in(history);
  in.Seek(keep_from * kDaySize);
  qs::DayStatsRecord record;
  for (int64_t k = keep_from; k < count; ++k) {
    in.ReadExact(&record, sizeof record);
    out.Write(&record, sizeof record);
  }
  out.Flush();
  history.Close();
  // crash rule 2: the old history or the new one, never an empty file.
  replacement.Commit();
}

void UpdateHistory(RunContext& ctx, const std::string& gfiles) {
  const std::string name = HistoryName(gfiles);
  std::optional<qp::DosFile> opened = OpenHistory(name);
  ctx.screen.Line("Updating ZLOG.DAT");
  ctx.day_buffer = ctx.status.TodayStats;
  ctx.day_buffer.StatsDate = ctx.status.LastRunDate;
  if (!opened) {
    // crash rule 2: a missing history is made through the replacement too.
    StartHistory(name, ctx.day_buffer);
    return;
  }
  qp::DosFile& history = *opened;
  const int64_t count = history.Size() / kDaySize;
  switch (HeadOfHistory(history, count, ctx.day_buffer)) {
    // crash rule 2: a head that is this day is not pushed again.
    case HeadState::kSameBytes:
      history.Close();
      return;
    case HeadState::kSameDay:
      ReplaceHistory(history, name, ctx.day_buffer, count, 1);
      return;
    case HeadState::kOtherDay:
      ReplaceHistory(history, name, ctx.day_buffer, count, 0);
      return;
  }
}

// The lines nodes logged while the night ran follow the new heading.
void StartCallersLog(RunContext& ctx, const std::string& gfiles) {
  ctx.screen.Line("Updating user log");
  // crash rule 3: replaced whole through USER.$$$.
  StartLogBesideNodes(CallersLogName(gfiles), "\r\nCallers log for " + qc::TodayDateText() + ":\r\n\r\n",
                      CallersLogSizeAtStart());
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

void ProveRolloverCanFinish(const RunContext& ctx) {
  if (const qs::StepPlan* planned = qs::FindPlan(ctx.plans, qs::NightStep::kRollover)) {
    ProveStep(*planned);
  } else {
    ProveStep(qs::PlanRollover(NightInputsOf(ctx)));
  }
}

void DailyRollover(RunContext& ctx) {
  ctx.screen.TextColour(9);
  // crash rule 0: every step proven before anything changes.
  ProveRolloverCanFinish(ctx);
  const std::string gfiles = ctx.status.GfilesPath.str();
  // crash rule 1, then 2, 3 and 4, in this order.
  GiveUsersTime(ctx, gfiles);
  UpdateHistory(ctx, gfiles);
  StartCallersLog(ctx, gfiles);
  // crash rule 4: in memory only; STATUS.DAT commits it.
  ClearTodayStats(ctx);
}

}  // namespace qm
