#include "store/sgnode.h"

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

SgnodeRecord BuildDefaultSgnode() {
  auto record = qc::ZeroRecord<SgnodeRecord>();
  record.WordA.set(1);
  record.ByteA = 1;
  return record;
}

void WriteDefaultSgnode() {
  WriteWholeFile(kSgnodeFile, BuildDefaultSgnode());
}

}  // namespace qs
