#pragma once
// The file areas UPLOADS.DAT and their file lists (<list name>.DIR). The board
// reads and keeps them; we write the two first areas and their empty lists.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bitsets.h"
#include "common/le.h"
#include "common/shortstring.h"

namespace qs {

// The file's name in GFILES, as it is written and opened.
inline constexpr char kFileAreasFile[] = "uploads.dat";

// Fields with a letter name carry the board's values; we only set defaults.
struct FileAreaRecord {
  qc::ShortString<40> AreaName;
  qc::ShortString<12> ListName;  // the area's list is ListName + ".DIR"
  qc::ShortString<40> AreaPath;
  qc::ShortString<40> AreaPath2;
  qc::LeU16 WordA;
  qc::ShortString<20> TextA;
  uint8_t ByteA;
  uint8_t ByteB;
  qc::LeU16 WordB;
  qc::ByteSet SetA;
  qc::ShortString<20> FirstAccess;
  qc::ShortString<20> SecondAccess;
  qc::ShortString<20> ThirdAccess;
  qc::LeU32 LongA;
  uint8_t BlockA[6];
};
static_assert(sizeof(FileAreaRecord) == 237);
static_assert(offsetof(FileAreaRecord, AreaName) == 0);
static_assert(offsetof(FileAreaRecord, ListName) == 41);
static_assert(offsetof(FileAreaRecord, AreaPath) == 54);
static_assert(offsetof(FileAreaRecord, AreaPath2) == 95);
static_assert(offsetof(FileAreaRecord, WordA) == 136);
static_assert(offsetof(FileAreaRecord, TextA) == 138);
static_assert(offsetof(FileAreaRecord, ByteA) == 159);
static_assert(offsetof(FileAreaRecord, ByteB) == 160);
static_assert(offsetof(FileAreaRecord, WordB) == 161);
static_assert(offsetof(FileAreaRecord, SetA) == 163);
static_assert(offsetof(FileAreaRecord, FirstAccess) == 164);
static_assert(offsetof(FileAreaRecord, SecondAccess) == 185);
static_assert(offsetof(FileAreaRecord, ThirdAccess) == 206);
static_assert(offsetof(FileAreaRecord, LongA) == 227);
static_assert(offsetof(FileAreaRecord, BlockA) == 231);

struct FileListRecord {
  uint8_t BlockA[79];
  qc::LeU16 WordA;
  uint8_t BlockB[65];
};
static_assert(sizeof(FileListRecord) == 146);
static_assert(offsetof(FileListRecord, BlockA) == 0);
static_assert(offsetof(FileListRecord, WordA) == 79);
static_assert(offsetof(FileListRecord, BlockB) == 81);

// Area 0 "SysOp directory" and area 1 "Miscellaneous", whose files lie in
// DLS\SYSOP and DLS\MISC below the start directory ("C:\BBS", or "C:\" at a
// root). A path too long for its field is cut, as the board would cut it.
FileAreaRecord BuildDefaultFileArea(int area, std::string_view start_directory);
// Writes "uploads.dat" (both areas) in the current directory.
void WriteDefaultFileAreas(std::string_view start_directory);

FileListRecord BuildDefaultFileList();
// Writes base_name + ".DIR" with one record in the current directory.
void WriteDefaultFileList(std::string_view base_name);

}  // namespace qs
