#include "store/voting.h"

#include <span>
#include <string>

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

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
  WriteWholeFile(kVotingFile, std::span<const VoteQuestionRecord>(records));
}

}  // namespace qs
