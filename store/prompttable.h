#pragma once
// The prompt table STRING.DAT: the texts the board shows callers at fixed
// points of a call. One record; the board reads it, we write its defaults.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/shortstring.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kPromptTableFile[] = "string.dat";

// 46 fields without gaps. The board knows them by position only, so they are
// grouped here by the runs of equal capacity that make up the record.
struct PromptTableRecord {
  qc::ShortString<80> Prompts1To4[4];
  uint8_t LogonHotKey;  // row 5: a bare character, no length byte
  qc::ShortString<80> Prompts6To17[12];
  uint8_t SeparatorChar;  // row 18: a bare character
  qc::ShortString<80> Prompts19To42[24];
  qc::ShortString<10> YesText;
  qc::ShortString<10> NoText;
  qc::ShortString<80> MultitaskingNotice;
  qc::ShortString<25> WaitingText;
};
static_assert(sizeof(PromptTableRecord) == 3371);
static_assert(offsetof(PromptTableRecord, Prompts1To4) == 0);
static_assert(offsetof(PromptTableRecord, LogonHotKey) == 324);
static_assert(offsetof(PromptTableRecord, Prompts6To17) == 325);
static_assert(offsetof(PromptTableRecord, SeparatorChar) == 1297);
static_assert(offsetof(PromptTableRecord, Prompts19To42) == 1298);
static_assert(offsetof(PromptTableRecord, YesText) == 3242);
static_assert(offsetof(PromptTableRecord, NoText) == 3253);
static_assert(offsetof(PromptTableRecord, MultitaskingNotice) == 3264);
static_assert(offsetof(PromptTableRecord, WaitingText) == 3345);

// Rows 19 and 21 name the sysop, so the table follows the system record.
PromptTableRecord BuildDefaultPromptTable(std::string_view sysop_name);
// Writes "string.dat" in the current directory.
void WriteDefaultPromptTable(std::string_view sysop_name);

}  // namespace qs
