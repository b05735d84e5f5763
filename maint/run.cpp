// Crash rule: STATUS.DAT is the last file a full run writes, and it is
// replaced whole through STATUS.$$$ (flushed, renamed over the old file, its
// mode kept). Until then it holds the old LastRunDate, so a run that stops
// part-way repeats its rollover at the next full run, and no crash or full
// disk leaves the board without its system record.

#include "maint/run.h"

#include <optional>

#include "common/datetext.h"
#include "common/recordfile.h"
#include "common/text.h"
#include "maint/packer.h"
#include "maint/rollover.h"
#include "maint/sysoplog.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"

namespace qm {
namespace {

constexpr char kStatusName[] = "status.dat";

void ShowBanner(Screen& screen) {
  screen.TextColour(2);
  screen.Line("         Quarnell Nightly Maintenance Performer");
  screen.Line("                     Version 4.4");
  screen.TextColour(6);
  screen.Line("Copyright (c) 1993-2026 The Quarnell support tools developers");
  screen.Line("Released under the MIT License");
  screen.TextColour(5);
}

char UpperCaseChar(char c) { return qc::UpperCaseText(std::string(1, c))[0]; }

void ReadCommandLine(RunContext& ctx, const std::vector<std::string>& args) {
  ctx.node_char = UpperCaseChar(args[0][0]);
  ctx.packing = args.size() >= 2 && !args[1].empty() && UpperCaseChar(args[1][0]) == 'P';
  ctx.full_run = args.size() >= 2 || ctx.node_char == '1';
}

void ShowPerformingLine(const RunContext& ctx) {
  ctx.screen.Line("");
  std::string line = "Performing Maintenance on Node " + std::string(1, ctx.node_char);
  if (ctx.packing) line += " with Message Packing.";
  ctx.screen.Line(line);
}

// False when STATUS.DAT cannot be opened; a short file is the read error.
bool ReadStatus(RunContext& ctx) {
  std::optional<qc::RecordFile<qs::StatusRecord>> file;
  try {
    file.emplace(qc::RecordFile<qs::StatusRecord>::Open(kStatusName, qp::OpenMode::kReadWrite));
  } catch (const qp::DosError&) {
    ctx.screen.Line("");
    ctx.screen.Line("Unable to find STATUS.DAT.  Re-create using INIT.EXE !");
    return false;
  }
  ctx.status = file->Read(0);
  ctx.screen.TextColour(14);
  ctx.screen.Line("Reading STATUS.DAT");
  file->Close();
  return true;
}

void WriteStatus(const RunContext& ctx) {
  qp::ReplacementFile replacement(kStatusName);
  replacement.file().Write(&ctx.status, sizeof ctx.status);
  replacement.Commit();
}

PackPaths PackPathsOf(const RunContext& ctx) {
  PackPaths paths;
  paths.msgs_path = ctx.status.MsgsPath.str();
  paths.gfiles_path = ctx.status.GfilesPath.str();
  paths.sysop_log = CurrentLogName(ctx.status.TrapPath.str(), ctx.node_char);
  return paths;
}

void FullRun(RunContext& ctx) {
  UpdateSysopLogs(ctx);
  const PackPaths paths = PackPathsOf(ctx);
  FinishInterruptedPacks(paths);
  if (ctx.packing) PackAllBases(paths, ctx.screen);
  qc::DateText today;
  today = qc::TodayDateText();
  // Any difference counts, an earlier date too: a clock set back still
  // starts a new day.
  if (!(today == ctx.status.LastRunDate)) DailyRollover(ctx);
  ctx.status.LastRunDate = qc::TodayDateText();
  WriteStatus(ctx);
}

}  // namespace

int RunDuskwork(const std::vector<std::string>& args, Screen& screen, OutputUnit& output) {
  ClearScreen(output);
  ShowBanner(screen);
  // An empty first argument names no node either.
  if (args.empty() || args[0].empty()) {
    screen.Line("Usage:DUSKWORK nodenumber [p]");
    return 0;
  }
  RunContext ctx{.screen = screen, .output = output};
  ReadCommandLine(ctx, args);
  ShowPerformingLine(ctx);
  if (!ReadStatus(ctx)) return kExitNoStatus;
  if (!ctx.full_run) {
    UpdateSysopLogs(ctx);
    return 0;
  }
  FullRun(ctx);
  return 0;
}

}  // namespace qm
