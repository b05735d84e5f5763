// Crash rule of the rotation: every run proves first that it can finish (the
// current log opens for appending, a name can be created and removed in the
// TRAP directory, no closed log that will move or go is immutable or
// append-only, and the rename onto numbered log 1 is not refused: the plan
// of the sysop logs in store/nightplan.cpp, proven by maint/proof.cpp), so a
// log that cannot be written stops the run before the oldest closed log is
// erased; a failing current log no longer costs a closed log each night.
// The rotation itself is a chain of renames, each atomic, oldest first; a
// crash in the middle leaves every log whole under one of its two names, and
// the next run carries on from there. The report is appended to the current
// log before it is renamed, so it is never lost with a closed log. The fresh
// log is written whole through its temporary name (S1OP.$$$ for node 1) and
// renamed into place: a crash leaves none, which the next run starts, or the
// whole heading; a line that a node appended to the old log meanwhile went
// with it into log 1.

#include "maint/sysoplog.h"

#include <cstdlib>

#include "common/datetext.h"
#include "common/filesearch.h"
#include "common/text.h"
#include "maint/liveguard.h"
#include "platform/dospath.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "store/nightplan.h"

namespace qm {
namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr int kMinutesPerDay = 1440;

std::string NodeText(char node) { return std::string(1, node); }

void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += kLineEnd;
}

// Mend: a node whose board never wrote a log used to stop here with error 2
// and could never be maintained; its log is started empty instead.
qp::DosFile OpenCurrentLog(const std::string& name) {
  try {
    return qp::DosFile::OpenAppend(name);
  } catch (const qp::DosError& error) {
    if (error.code() != qp::kFileNotFound) throw;
  }
  qp::DosFile::Create(name).Close();
  return qp::DosFile::OpenAppend(name);
}

void DropOldestLog(const RunContext& ctx, std::string_view trap) {
  try {
    qp::EraseFile(NumberedLogName(trap, ctx.node_char, ctx.status.SysopLogCount));
  } catch (const qp::DosError& error) {
    // Usually there is no such log yet. Any other failure (a TRAP directory
    // that cannot be listed, a log that cannot be erased) is the run's stop:
    // passing it over would rename the next log onto it.
    if (error.code() != qp::kFileNotFound) throw;
  }
}

void ShiftNumberedLogs(const RunContext& ctx, std::string_view trap) {
  for (int k = ctx.status.SysopLogCount - 1; k >= 1; --k) {
    const std::string from = NumberedLogName(trap, ctx.node_char, k);
    if (qc::FileExists(from)) qp::RenameFile(from, NumberedLogName(trap, ctx.node_char, k + 1));
  }
}

void CloseDayInLog(RunContext& ctx, const std::string& current) {
  qp::DosFile log = OpenCurrentLog(current);
  ctx.day_buffer = ctx.status.TodayStats;
  log.Write(DailyReport(ctx.day_buffer));
  log.Close();
}

// The fresh log takes the place of the one just closed (now log 1), so it
// gets its mode, owner and group: a run as root must not leave the board a
// log it cannot append to. A node that logged a line since the rename made
// a log of its own there: its lines follow the heading (liveguard.h).
void StartNewLog(const RunContext& ctx, const std::string& current, const std::string& closed) {
  StartLogBesideNodes(current, LogHeading(qc::TodayDateText(), ctx.node_char), 0, closed);
}

}  // namespace

std::string PercentText(int32_t value, int32_t total) {
  if (total == 0 || value == 0) return "  0.0%";
  // In integers, so 18 of 1440 (exactly 1.25) gives 1.3 on every machine;
  // 64 bits so that no value the board can hold overflows the product.
  const int64_t numerator = static_cast<int64_t>(value) * 1000;
  const int64_t denominator = total;
  const bool negative = (numerator < 0) != (denominator < 0);
  const int64_t n = std::llabs(numerator), d = std::llabs(denominator);
  const int64_t tenths = (2 * n + d) / (2 * d);
  std::string text = (negative ? "-" : "") + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  if (text.size() < 5) text.insert(0, 5 - text.size(), ' ');
  return text + "%";
}

std::string CurrentLogName(std::string_view trap_path, char node) { return qs::CurrentSysopLogName(trap_path, node); }

std::string NumberedLogName(std::string_view trap_path, char node, int number) {
  return qs::NumberedSysopLogName(trap_path, node, number);
}

std::string DailyReport(const qs::DayStatsRecord& day) {
  using qc::NumberText;
  std::string text;
  AppendLine(text, "");
  AppendLine(text, "Total Time Active.......: " + NumberText(day.ActiveMinutes.get()));
  AppendLine(text, "Activity Percentage.....: " +
                       qc::RemoveBlanks(PercentText(day.ActiveMinutes.get(), kMinutesPerDay)) + " (" +
                       NumberText(day.Calls.get()) + " calls)");
  AppendLine(text, "New Users...............: " + NumberText(day.NewUsers.get()));
  AppendLine(text, "Public Messages Posted..: " + NumberText(day.PublicMessages.get()));
  AppendLine(text, "Private Messages Sent...: " + NumberText(day.PrivateMessages.get()));
  AppendLine(text, "Feedback Messages Sent..: " + NumberText(day.FeedbackMessages.get()));
  AppendLine(text, "Critical Errors Today...: " + NumberText(day.CriticalErrors.get()));
  AppendLine(text, "Files Downloaded Today..: " + NumberText(day.FilesDownloaded.get()) + "-" +
                       NumberText(day.DownloadKilobytes.get()) + "k");
  AppendLine(text, "Files Uploaded Today....: " + NumberText(day.FilesUploaded.get()) + "-" +
                       NumberText(day.UploadKilobytes.get()) + "k");
  return text;
}

std::string LogHeading(std::string_view date_text, char node) {
  const std::string rule = " " + std::string(35, '_');
  const std::string blank(36, ' ');
  std::string text;
  AppendLine(text, rule);
  AppendLine(text, blank);
  AppendLine(text, "  Quarnell Sysop Log for " + std::string(date_text) + ": ");
  AppendLine(text, "  Node: " + NodeText(node));
  AppendLine(text, rule);
  AppendLine(text, blank);
  AppendLine(text, "Maintenance accomplished via DUSKWORK.EXE");
  return text;
}

void UpdateSysopLogs(RunContext& ctx) {
  ctx.screen.TextColour(9);
  ctx.screen.Line("Updating sysop logs");
  const std::string trap = ctx.status.TrapPath.str();
  const std::string current = CurrentLogName(trap, ctx.node_char);
  // crash rule: the run proved the rotation can finish before this erase; then renames, oldest first.
  DropOldestLog(ctx, trap);
  ShiftNumberedLogs(ctx, trap);
  // crash rule: the report is appended before the current log is renamed.
  CloseDayInLog(ctx, current);
  // Mend: the rename replaces an existing log 1, so a log count of 0 keeps
  // one closed log instead of failing from the second run on.
  const std::string closed = NumberedLogName(trap, ctx.node_char, 1);
  qp::RenameFile(current, closed);
  // crash rule: the fresh log written whole through its temporary name.
  StartNewLog(ctx, current, closed);
}

}  // namespace qm
