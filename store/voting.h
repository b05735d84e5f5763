#pragma once
// VOTING.DAT: one record per voting question with its ten choices; installed as
// twenty records of "<< No Question >>". The installer writes the first
// contents; afterwards only the board reads and writes the file.

#include <cstddef>

#include "common/le.h"
#include "common/shortstring.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kVotingFile[] = "voting.dat";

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

inline constexpr int kVotingQuestions = 20;

VoteQuestionRecord BuildDefaultVoteQuestion();
void WriteDefaultVoting();  // "voting.dat", 20 questions

}  // namespace qs
