#pragma once
// MACRO.LST: records of four macro texts; installed as one record with all four
// empty. The installer writes the first contents; afterwards only the board
// reads and writes the file.

#include <cstddef>

#include "common/shortstring.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kMacrosFile[] = "macro.lst";

struct MacroRecord {
  qc::ShortString<240> Macros[4];
};
static_assert(sizeof(MacroRecord) == 964);
static_assert(offsetof(MacroRecord, Macros) == 0);

MacroRecord BuildDefaultMacros();
void WriteDefaultMacros();  // "macro.lst"

}  // namespace qs
