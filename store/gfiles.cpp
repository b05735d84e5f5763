#include "store/gfiles.h"

#include "common/datetext.h"
#include "common/daynumber.h"
#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

GfilesRecord BuildDefaultGfiles(int index, std::string_view install_date) {
  auto record = qc::ZeroRecord<GfilesRecord>();
  record.SectionDate = install_date;
  if (index == 0) {
    record.WordA.set(1);
    return record;
  }
  record.SectionName = "Miscellaneous";
  // Length 6 with one byte 1: the board's own encoding, not a readable name.
  record.TextA.length = 6;
  record.TextA.chars[0] = 1;
  record.WordA.set(static_cast<uint16_t>(qc::DayNumber(record.SectionDate.str())));
  return record;
}

void WriteDefaultGfiles() {
  const GfilesRecord first = BuildDefaultGfiles(0, qc::TodayDateText());
  const GfilesRecord second = BuildDefaultGfiles(1, qc::TodayDateText());
  WriteWholeFile(kGfilesFile, first, second);
}

}  // namespace qs
