#include "store/verbose.h"

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

VerboseRecord BuildDefaultVerbose() { return qc::ZeroRecord<VerboseRecord>(); }

void WriteDefaultVerbose() {
  WriteWholeFile(kVerboseFile, BuildDefaultVerbose());
}

}  // namespace qs
