#include "store/lists.h"

#include <span>
#include <string>

#include "common/daynumber.h"
#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {
namespace {

template <typename Record>
void WriteRecords(std::string_view name, const Record* records, int count) {
  WriteWholeFile(name, std::span<const Record>(records, static_cast<size_t>(count)));
}

}  // namespace

MacroRecord BuildDefaultMacros() { return qc::ZeroRecord<MacroRecord>(); }

void WriteDefaultMacros() {
  const MacroRecord record = BuildDefaultMacros();
  WriteRecords("macro.lst", &record, 1);
}

EventRecord BuildDefaultEvent(int index) {
  const bool pack = index == 0;
  auto record = qc::ZeroRecord<EventRecord>();
  record.ByteA = pack ? 1 : 0;
  record.EventName = pack ? "Pack message bases" : "Nightly events";
  record.EventKind = pack ? 'P' : 'D';
  record.BatchFile = pack ? "" : "night.bat";
  record.WordA.set(pack ? 0 : 1);
  record.StartMinute.set(pack ? 240 : 241);
  record.ByteB = 1;
  record.WordB.set(1);
  record.ByteC = 0x7F;
  record.ByteD = 0;
  return record;
}

void WriteDefaultEvents() {
  const EventRecord records[2] = {BuildDefaultEvent(0), BuildDefaultEvent(1)};
  WriteRecords("events.dat", records, 2);
}

GfilesRecord BuildDefaultGfiles(int index, std::string_view install_date) {
  auto record = qc::ZeroRecord<GfilesRecord>();
  record.SectionDate = install_date;
  if (index == 0) {
    record.WordA.set(1);
    return record;
  }
  record.SectionName = "Miscellaneous";
  // Length 6 with one byte 1: the board's own encoding, not a readable name.
  record.TextA.length = 6;
  record.TextA.chars[0] = 1;
  record.WordA.set(static_cast<uint16_t>(qc::DayNumber(record.SectionDate.str())));
  return record;
}

void WriteDefaultGfiles() {
  const GfilesRecord first = BuildDefaultGfiles(0, qc::TodayDateText());
  const GfilesRecord second = BuildDefaultGfiles(1, qc::TodayDateText());
  const GfilesRecord records[2] = {first, second};
  WriteRecords("gfiles.dat", records, 2);
}

VerboseRecord BuildDefaultVerbose() { return qc::ZeroRecord<VerboseRecord>(); }

void WriteDefaultVerbose() {
  const VerboseRecord record = BuildDefaultVerbose();
  WriteRecords("verbose.dat", &record, 1);
}

VoteQuestionRecord BuildDefaultVoteQuestion() {
  auto record = qc::ZeroRecord<VoteQuestionRecord>();
  record.QuestionText = "<< No Question >>";
  record.Choices[0].ChoiceText = "No Comment";
  for (int k = 1; k < 10; ++k) record.Choices[k].ChoiceText = "Selection " + std::string(1, static_cast<char>('0' + k));
  return record;
}

void WriteDefaultVoting() {
  VoteQuestionRecord records[kVotingQuestions];
  for (auto& record : records) record = BuildDefaultVoteQuestion();
  WriteRecords("voting.dat", records, kVotingQuestions);
}

ShortMessageRecord BuildDefaultShortMessage(std::string_view date_text, std::string_view time_text) {
  auto record = qc::ZeroRecord<ShortMessageRecord>();
  record.MessageText =
      "System initialized on " + std::string(date_text) + " at " + std::string(time_text) + ".";
  record.WordA.set(1);
  return record;
}

void WriteDefaultShortMessage() {
  const std::string date = qc::TodayDateText();
  const std::string time = qc::NowTimeText();
  const ShortMessageRecord record = BuildDefaultShortMessage(date, time);
  WriteRecords("shortmsg.dat", &record, 1);
}

SgnodeRecord BuildDefaultSgnode() {
  auto record = qc::ZeroRecord<SgnodeRecord>();
  record.WordA.set(1);
  record.ByteA = 1;
  return record;
}

void WriteDefaultSgnode() {
  const SgnodeRecord record = BuildDefaultSgnode();
  WriteRecords("SGNODE.DAT", &record, 1);
}

}  // namespace qs
