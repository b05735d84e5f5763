#pragma once
// SHORTMSG.DAT: short messages; installed as one record that notes the date and
// time of installation. The installer writes the first contents; afterwards
// only the board reads and writes the file.

#include <cstddef>
#include <string_view>

#include "common/le.h"
#include "common/shortstring.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kShortMessageFile[] = "shortmsg.dat";

struct ShortMessageRecord {
  qc::ShortString<160> MessageText;
  qc::LeU16 WordA;
};
static_assert(sizeof(ShortMessageRecord) == 163);
static_assert(offsetof(ShortMessageRecord, MessageText) == 0);
static_assert(offsetof(ShortMessageRecord, WordA) == 161);

// The date and time are parameters, so tests can pin them; the writer reads the clock.
ShortMessageRecord BuildDefaultShortMessage(std::string_view date_text, std::string_view time_text);
void WriteDefaultShortMessage();  // "shortmsg.dat"

}  // namespace qs
