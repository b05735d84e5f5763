#pragma once
// The day counters: the day in progress lives in the system record
// (TodayStats), closed days in ZLOG.DAT, newest first.

#include <cstddef>
#include <cstdint>

#include "common/datetext.h"
#include "common/le.h"
#include "platform/dosfile.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kHistoryFile[] = "zlog.dat";

struct DayStatsRecord {
  qc::DateText StatsDate;
  qc::LeI16 AuxCounters[5];  // cleared with the others; nobody here reports them
  qc::LeI16 ActiveMinutes;
  qc::LeI16 Calls;
  qc::LeI16 NewUsers;
  qc::LeI16 PublicMessages;
  qc::LeI16 PrivateMessages;
  qc::LeI16 FeedbackMessages;
  qc::LeI16 CriticalErrors;
  qc::LeI16 FilesUploaded;
  qc::LeI16 FilesDownloaded;
  qc::LeI32 UploadKilobytes;
  qc::LeI32 DownloadKilobytes;
};
static_assert(sizeof(DayStatsRecord) == 45);
static_assert(offsetof(DayStatsRecord, StatsDate) == 0);
static_assert(offsetof(DayStatsRecord, AuxCounters) == 9);
static_assert(offsetof(DayStatsRecord, ActiveMinutes) == 19);
static_assert(offsetof(DayStatsRecord, Calls) == 21);
static_assert(offsetof(DayStatsRecord, NewUsers) == 23);
static_assert(offsetof(DayStatsRecord, PublicMessages) == 25);
static_assert(offsetof(DayStatsRecord, PrivateMessages) == 27);
static_assert(offsetof(DayStatsRecord, FeedbackMessages) == 29);
static_assert(offsetof(DayStatsRecord, CriticalErrors) == 31);
static_assert(offsetof(DayStatsRecord, FilesUploaded) == 33);
static_assert(offsetof(DayStatsRecord, FilesDownloaded) == 35);
static_assert(offsetof(DayStatsRecord, UploadKilobytes) == 37);
static_assert(offsetof(DayStatsRecord, DownloadKilobytes) == 41);

// Sets every counter (bytes 9 to 44) to zero; the date stays.
void ClearDayCounters(DayStatsRecord& day);

// The two records of a fresh installation's history: record 0 dated
// "08/18/89" with every counter zero, record 1 the same bytes with the date's
// length byte 0.
struct DefaultDayHistory {
  DayStatsRecord records[2];
};
DefaultDayHistory BuildDefaultDayHistory();

// How many of the oldest records are the ones a fresh installation writes,
// byte for byte: the last record of the file is `last`, the one before it
// `before_last` (none in a file of one record). The installer writes
// "08/18/89" and then the same with an empty date; either, at the old end
// and in that order, is no day of the board. A record that differs in any
// byte is a day.
uint32_t InstallerRecordsAtEnd(const DayStatsRecord* before_last, const DayStatsRecord& last);
// The same, read from the last of the `records` whole records of an open
// history. Errors are DosErrors.
uint32_t InstallerRecordsAtEndOf(qp::DosFile& history, int64_t records);

// Writes "zlog.dat" in the current directory with those two records, replacing
// an earlier one whole.
void WriteDefaultDayHistory();

}  // namespace qs
