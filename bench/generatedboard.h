#pragma once
// What the benchmarks' generators share: records written straight to the
// host files, and the system record of a board installed with the default
// directories below C:\BBS, the nine of them created.

#include <filesystem>
#include <fstream>
#include <string>

#include "common/recordfile.h"

#include "store/msgbase.h"
#include "store/status.h"

namespace bench {

template <typename T>
void Put(std::ofstream& out, const T& record) {
  out.write(reinterpret_cast<const char*>(&record), sizeof record);
}

// Appends one message to a base being written: its header at `pos` in the
// .BRD, its stored text lines right behind it, and its index entry (whose
// HeaderPos is set here). Returns the position of the next header.
template <typename Position>
Position AppendMessage(std::ofstream& brd, std::ofstream& mix, qs::MessageIndexEntry entry, const std::string& text,
                       Position pos) {
  entry.HeaderPos.set(static_cast<int32_t>(pos));
  qs::MessageHeader header = qc::ZeroRecord<qs::MessageHeader>();
  header.TextPos.set(static_cast<int32_t>(pos + static_cast<Position>(sizeof header)));
  header.TextLength.set(static_cast<int32_t>(text.size()));
  Put(brd, header);
  brd << text;
  Put(mix, entry);
  return pos + static_cast<Position>(sizeof header + text.size());
}

// The directories of the default installation below bbs, and its system
// record (passwords BENCH), not yet written.
inline qs::StatusRecord MakeDefaultTree(const std::filesystem::path& bbs) {
  for (const char* dir : {"GFILES", "MSGS", "MENUS", "TFILES", "AFILES", "TRAP", "TEMP", "SWAP", "QUEUE"}) {
    std::filesystem::create_directories(bbs / dir);
  }
  const qs::InstallPathSet paths{"C:\\BBS\\GFILES\\", "C:\\BBS\\MSGS\\", "C:\\BBS\\MENUS\\",
                                 "C:\\BBS\\TFILES\\", "C:\\BBS\\AFILES\\", "C:\\BBS\\TRAP\\",
                                 "C:\\BBS\\TEMP\\",   "C:\\BBS\\SWAP\\",   "C:\\BBS\\QUEUE\\"};
  return qs::BuildDefaultStatus(paths, "BENCH", "BENCH");
}

}  // namespace bench
