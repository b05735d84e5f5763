#pragma once
// VERBOSE.DAT: records of four texts of 50 characters; installed as one record
// with all four empty. The installer writes the first contents; afterwards only
// the board reads and writes the file.

#include <cstddef>

#include "common/shortstring.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kVerboseFile[] = "verbose.dat";

struct VerboseRecord {
  qc::ShortString<50> Lines[4];
};
static_assert(sizeof(VerboseRecord) == 204);
static_assert(offsetof(VerboseRecord, Lines) == 0);

VerboseRecord BuildDefaultVerbose();
void WriteDefaultVerbose();  // "verbose.dat"

}  // namespace qs
