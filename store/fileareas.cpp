#include "store/fileareas.h"

#include <string>

#include "common/recordfile.h"
#include "store/wholefile.h"

namespace qs {

FileAreaRecord BuildDefaultFileArea(int area, std::string_view start_directory) {
  const bool sysop = area == 0;
  auto record = qc::ZeroRecord<FileAreaRecord>();
  record.AreaName = sysop ? "SysOp directory" : "Miscellaneous";
  record.ListName = sysop ? "SYSOP" : "MISC";
  // Plain concatenation: at a drive's root this doubles the backslash, which
  // DOS reads as one.
  record.AreaPath = std::string(start_directory) + (sysop ? "\\DLS\\SYSOP\\" : "\\DLS\\MISC\\");
  record.AreaPath2 = record.AreaPath.str();
  record.WordA.set(2000);
  record.ByteA = 1;
  record.ByteB = 1;
  record.WordB.set(0);
  record.FirstAccess = sysop ? "s255d255" : "d30";
  record.ThirdAccess = sysop ? "s255" : "";
  record.LongA.set(sysop ? 0 : 1);
  return record;
}

void WriteDefaultFileAreas(std::string_view start_directory) {
  WriteWholeFile(kFileAreasFile, BuildDefaultFileArea(0, start_directory), BuildDefaultFileArea(1, start_directory));
}

FileListRecord BuildDefaultFileList() {
  auto record = qc::ZeroRecord<FileListRecord>();
  record.WordA.set(0);
  return record;
}

void WriteDefaultFileList(std::string_view base_name) {
  WriteWholeFile(std::string(base_name) + ".DIR", BuildDefaultFileList());
}

}  // namespace qs
