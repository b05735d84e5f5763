#include "store/events.h"

#include <span>

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

EventRecord BuildDefaultEvent(int index) {
  const bool pack = index == 0;
  auto record = qc::ZeroRecord<EventRecord>();
  record.ByteA = pack ? 1 : 0;
  record.EventName = pack ? "Pack message bases" : "Nightly events";
  record.EventKind = pack ? 'P' : 'D';
  record.BatchFile = pack ? "" : "night.bat";
  record.WordA.set(pack ? 0 : 1);
  record.StartMinute.set(pack ? 240 : 241);
  record.ByteB = 1;
  record.WordB.set(1);
  record.ByteC = 0x7F;
  record.ByteD = 0;
  return record;
}

void WriteDefaultEvents() {
  const EventRecord records[2] = {BuildDefaultEvent(0), BuildDefaultEvent(1)};
  WriteWholeFile(kEventsFile, std::span<const EventRecord>(records));
}

}  // namespace qs
