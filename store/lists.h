#pragma once
// The other lists the board keeps: MACRO.LST, EVENTS.DAT, GFILES.DAT,
// VERBOSE.DAT, VOTING.DAT, SHORTMSG.DAT and SGNODE.DAT. We write their first
// contents at install time and never read them back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bitsets.h"
#include "common/datetext.h"
#include "common/le.h"
#include "common/shortstring.h"

namespace qs {

struct MacroRecord {
  qc::ShortString<240> Macros[4];
};
static_assert(sizeof(MacroRecord) == 964);
static_assert(offsetof(MacroRecord, Macros) == 0);

struct EventRecord {
  uint8_t ByteA;
  uint8_t BlockA[4];
  qc::ShortString<30> EventName;
  uint8_t EventKind;  // 'P' packs the message bases, 'D' runs BatchFile
  qc::ShortString<20> BatchFile;
  qc::LeU16 WordA;
  qc::LeU16 StartMinute;  // minutes after midnight
  uint8_t ByteB;
  qc::LeU16 WordB;
  uint8_t ByteC;
  uint8_t ByteD;
};
static_assert(sizeof(EventRecord) == 67);
static_assert(offsetof(EventRecord, ByteA) == 0);
static_assert(offsetof(EventRecord, BlockA) == 1);
static_assert(offsetof(EventRecord, EventName) == 5);
static_assert(offsetof(EventRecord, EventKind) == 36);
static_assert(offsetof(EventRecord, BatchFile) == 37);
static_assert(offsetof(EventRecord, WordA) == 58);
static_assert(offsetof(EventRecord, StartMinute) == 60);
static_assert(offsetof(EventRecord, ByteB) == 62);
static_assert(offsetof(EventRecord, WordB) == 63);
static_assert(offsetof(EventRecord, ByteC) == 65);
static_assert(offsetof(EventRecord, ByteD) == 66);

struct GfilesRecord {
  qc::ShortString<40> SectionName;
  qc::ShortString<12> TextA;
  qc::DateText SectionDate;
  qc::LeU16 WordA;
  qc::ShortString<20> TextB;
  qc::ShortString<20> TextC;
  qc::ByteSet SetA;
  qc::LeU32 LongA;
  qc::LeU16 WordB;
  uint8_t BlockA[4];
};
static_assert(sizeof(GfilesRecord) == 118);
static_assert(offsetof(GfilesRecord, SectionName) == 0);
static_assert(offsetof(GfilesRecord, TextA) == 41);
static_assert(offsetof(GfilesRecord, SectionDate) == 54);
static_assert(offsetof(GfilesRecord, WordA) == 63);
static_assert(offsetof(GfilesRecord, TextB) == 65);
static_assert(offsetof(GfilesRecord, TextC) == 86);
static_assert(offsetof(GfilesRecord, SetA) == 107);
static_assert(offsetof(GfilesRecord, LongA) == 108);
static_assert(offsetof(GfilesRecord, WordB) == 112);
static_assert(offsetof(GfilesRecord, BlockA) == 114);

struct VerboseRecord {
  qc::ShortString<50> Lines[4];
};
static_assert(sizeof(VerboseRecord) == 204);
static_assert(offsetof(VerboseRecord, Lines) == 0);

struct VoteChoice {
  qc::ShortString<60> ChoiceText;
  qc::LeU16 WordA;
};
static_assert(sizeof(VoteChoice) == 63);

struct VoteQuestionRecord {
  qc::ShortString<79> QuestionText;
  qc::LeU16 WordA;
  VoteChoice Choices[10];
};
static_assert(sizeof(VoteQuestionRecord) == 712);
static_assert(offsetof(VoteQuestionRecord, QuestionText) == 0);
static_assert(offsetof(VoteQuestionRecord, WordA) == 80);
static_assert(offsetof(VoteQuestionRecord, Choices) == 82);

struct ShortMessageRecord {
  qc::ShortString<160> MessageText;
  qc::LeU16 WordA;
};
static_assert(sizeof(ShortMessageRecord) == 163);
static_assert(offsetof(ShortMessageRecord, MessageText) == 0);
static_assert(offsetof(ShortMessageRecord, WordA) == 161);

struct SgnodeRecord {
  qc::LeU16 WordA;
  uint8_t ByteA;
};
static_assert(sizeof(SgnodeRecord) == 3);
static_assert(offsetof(SgnodeRecord, WordA) == 0);
static_assert(offsetof(SgnodeRecord, ByteA) == 2);

inline constexpr int kVotingQuestions = 20;

// The pure builders take the date and time texts, so tests can pin them; the
// writers read the clock themselves and create the file in the current
// directory.
MacroRecord BuildDefaultMacros();
void WriteDefaultMacros();  // "macro.lst"

EventRecord BuildDefaultEvent(int index);  // 0: the pack, 1: the nightly batch
void WriteDefaultEvents();                 // "events.dat"

GfilesRecord BuildDefaultGfiles(int index, std::string_view install_date);
void WriteDefaultGfiles();  // "gfiles.dat", the date read once per record

VerboseRecord BuildDefaultVerbose();
void WriteDefaultVerbose();  // "verbose.dat"

VoteQuestionRecord BuildDefaultVoteQuestion();
void WriteDefaultVoting();  // "voting.dat", 20 questions

ShortMessageRecord BuildDefaultShortMessage(std::string_view date_text, std::string_view time_text);
void WriteDefaultShortMessage();  // "shortmsg.dat"

SgnodeRecord BuildDefaultSgnode();
void WriteDefaultSgnode();  // "SGNODE.DAT", the one name the board spells in capitals

}  // namespace qs
