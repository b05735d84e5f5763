#include "store/shortmsg.h"

#include <string>

#include "common/datetext.h"
#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

ShortMessageRecord BuildDefaultShortMessage(std::string_view date_text, std::string_view time_text) {
  auto record = qc::ZeroRecord<ShortMessageRecord>();
  record.MessageText =
      "System initialized on " + std::string(date_text) + " at " + std::string(time_text) + ".";
  record.WordA.set(1);
  return record;
}

void WriteDefaultShortMessage() {
  const std::string date = qc::TodayDateText();
  const std::string time = qc::NowTimeText();
  const ShortMessageRecord record = BuildDefaultShortMessage(date, time);
  WriteWholeFile(kShortMessageFile, record);
}

}  // namespace qs
