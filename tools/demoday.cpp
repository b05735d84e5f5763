// demoday: gives the demo board of tools/demo.sh the day it has had, so that
// the demo needs no fake clock. Run in the board's home directory, with
// QUARNELL_DRIVES set; it rewrites status.dat through the store's own record:
//
//   demoday LastRunDate=MM/DD/YY [COUNTER=N ...]
//
// LastRunDate is the date of the board's last night (the demo gives
// yesterday's, so that tonight's run closes that day); it also dates the
// day's counters. COUNTER is one of the counters of TodayStats: ActiveMinutes,
// Calls, NewUsers, PublicMessages, PrivateMessages, FeedbackMessages,
// CriticalErrors, FilesUploaded, FilesDownloaded, UploadKilobytes,
// DownloadKilobytes.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/recordfile.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/drivesource.h"
#include "store/status.h"
#include "store/wholefile.h"

namespace {

using Setter = std::function<void(qs::DayStatsRecord&, long)>;

const std::map<std::string, Setter, std::less<>>& Counters() {
  static const std::map<std::string, Setter, std::less<>> counters = {
      {"ActiveMinutes", [](qs::DayStatsRecord& d, long n) { d.ActiveMinutes.set(static_cast<int16_t>(n)); }},
      {"Calls", [](qs::DayStatsRecord& d, long n) { d.Calls.set(static_cast<int16_t>(n)); }},
      {"NewUsers", [](qs::DayStatsRecord& d, long n) { d.NewUsers.set(static_cast<int16_t>(n)); }},
      {"PublicMessages", [](qs::DayStatsRecord& d, long n) { d.PublicMessages.set(static_cast<int16_t>(n)); }},
      {"PrivateMessages", [](qs::DayStatsRecord& d, long n) { d.PrivateMessages.set(static_cast<int16_t>(n)); }},
      {"FeedbackMessages", [](qs::DayStatsRecord& d, long n) { d.FeedbackMessages.set(static_cast<int16_t>(n)); }},
      {"CriticalErrors", [](qs::DayStatsRecord& d, long n) { d.CriticalErrors.set(static_cast<int16_t>(n)); }},
      {"FilesUploaded", [](qs::DayStatsRecord& d, long n) { d.FilesUploaded.set(static_cast<int16_t>(n)); }},
      {"FilesDownloaded", [](qs::DayStatsRecord& d, long n) { d.FilesDownloaded.set(static_cast<int16_t>(n)); }},
      {"UploadKilobytes", [](qs::DayStatsRecord& d, long n) { d.UploadKilobytes.set(static_cast<int32_t>(n)); }},
      {"DownloadKilobytes", [](qs::DayStatsRecord& d, long n) { d.DownloadKilobytes.set(static_cast<int32_t>(n)); }},
  };
  return counters;
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "demoday: %s\nUsage: demoday LastRunDate=MM/DD/YY [COUNTER=N ...]\n", why.c_str());
  return 2;
}

int SetDay(int argc, char** argv) {
  qp::UseDriveSettings(qp::DriveSettings::FromEnvironment());
  auto file = qc::RecordFile<qs::StatusRecord>::Open("status.dat", qp::OpenMode::kRead);
  qs::StatusRecord status = file.Read(0);
  file.Close();
  bool dated = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) return Refuse("not FIELD=VALUE: " + std::string(argument));
    const std::string_view field = argument.substr(0, equals);
    const std::string value(argument.substr(equals + 1));
    if (field == "LastRunDate") {
      if (value.size() != 8) return Refuse("a date is MM/DD/YY: " + value);
      status.LastRunDate = value;
      status.TodayStats.StatsDate = value;
      dated = true;
      continue;
    }
    const auto counter = Counters().find(field);
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (counter == Counters().end()) return Refuse("no such counter: " + std::string(field));
    if (value.empty() || *end != '\0' || number < 0) return Refuse("not a count: " + value);
    counter->second(status.TodayStats, number);
  }
  if (!dated) return Refuse("LastRunDate is needed");
  qs::WriteWholeFile("status.dat", status);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qp::RunGuarded(SetDay, argc, argv); }
