#include "store/macros.h"

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

MacroRecord BuildDefaultMacros() { return qc::ZeroRecord<MacroRecord>(); }

void WriteDefaultMacros() {
  WriteWholeFile(kMacrosFile, BuildDefaultMacros());
}

}  // namespace qs
