// Packing one board from arbitrary .BRD and .MIX bytes. Input: the .BRD, the
// .MIX and two bytes of MaxMessages (little-endian), cut by qt::kSeparator.
// Beyond "no crash": a pack that fails leaves the .BRD as it was and the
// .MIX as it was but for cleared Active bits (the trimming); a pack that
// succeeds leaves an index whose every header lies inside the new .BRD, and
// a pair that a second pack leaves alone (same bytes, same inodes).

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "maint/packer.h"
#include "platform/doserror.h"
#include "store/msgbase.h"
#include "tests/support/fuzzscratch.h"
#include "tests/support/quietscreen.h"
#include "tests/support/records.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

constexpr size_t kEntrySize = sizeof(qs::MessageIndexEntry);
constexpr size_t kFlagsAt = offsetof(qs::MessageIndexEntry, EntryFlags);

bool IsTrimmedFrom(const std::string& now, const std::string& old) {
  if (now.size() != old.size()) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == old[i]) continue;
    if (i % kEntrySize != kFlagsAt || (old[i] & 1) == 0 || (now[i] ^ old[i]) != 1) return false;
  }
  return true;
}

std::string Msgs() { return qt::ScratchRoot() + "/BBS/MSGS/"; }

void WriteBoard(const std::string& brd, const std::string& mix, uint16_t max_messages) {
  const std::string& root = qt::ScratchRoot();
  qt::ClearScratch();
  qt::MakeHostDir(root + "/BBS/GFILES");
  qt::MakeHostDir(root + "/BBS/MSGS");
  qt::MakeHostDir(root + "/BBS/TRAP");
  qt::WriteHostFile(root + "/BBS/TRAP/S1OP.LOG", "");
  qs::BoardRecord board;
  std::memset(&board, 0, sizeof board);
  board.BaseName = "GENERAL";
  board.MaxMessages.set(max_messages);
  qt::WriteHostFile(root + "/BBS/GFILES/BOARDS.DAT", qt::BytesOf(board));
  qt::WriteHostFile(Msgs() + "GENERAL.BRD", brd);
  qt::WriteHostFile(Msgs() + "GENERAL.MIX", mix);
}

void CheckPacked() {
  std::string brd = qt::ReadHostFile(Msgs() + "GENERAL.BRD");
  std::string mix = qt::ReadHostFile(Msgs() + "GENERAL.MIX");
  Check(mix.size() % kEntrySize == 0);
  for (size_t at = 0; at < mix.size(); at += kEntrySize) {
    qs::MessageIndexEntry entry;
    std::memcpy(&entry, mix.data() + at, sizeof entry);
    Check(entry.EntryFlags.contains(qs::kActive));
    int64_t header = entry.HeaderPos.get();
    Check(header >= 0 && header + static_cast<int64_t>(sizeof(qs::MessageHeader)) <= static_cast<int64_t>(brd.size()));
  }
}

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  Check(::stat(path.c_str(), &status) == 0);
  return status.st_ino;
}

// A packed base is what packing gives back unchanged: a second pack must
// leave both files as they are, down to their inodes.
void CheckRepackLeavesItAlone(const qm::PackPaths& paths, qm::Screen& screen) {
  const std::string brd = qt::ReadHostFile(Msgs() + "GENERAL.BRD");
  const std::string mix = qt::ReadHostFile(Msgs() + "GENERAL.MIX");
  const ino_t brd_inode = InodeOf(Msgs() + "GENERAL.BRD");
  const ino_t mix_inode = InodeOf(Msgs() + "GENERAL.MIX");
  qm::PackAllBases(paths, screen);
  Check(qt::ReadHostFile(Msgs() + "GENERAL.BRD") == brd);
  Check(qt::ReadHostFile(Msgs() + "GENERAL.MIX") == mix);
  Check(InodeOf(Msgs() + "GENERAL.BRD") == brd_inode);
  Check(InodeOf(Msgs() + "GENERAL.MIX") == mix_inode);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qt::ScratchRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = qt::SplitInput(data, size, 3);
  const std::string& brd = parts[0];
  const std::string& mix = parts[1];
  uint16_t max_messages = 0;
  if (parts[2].size() >= 2) {
    max_messages = static_cast<uint16_t>(static_cast<uint8_t>(parts[2][0]) | static_cast<uint8_t>(parts[2][1]) << 8);
  }
  WriteBoard(brd, mix, max_messages);
  const std::string root = qt::ScratchRoot();
  qm::PackPaths paths{"C:\\BBS\\MSGS\\", "C:\\BBS\\GFILES\\", "C:\\BBS\\TRAP\\S1OP.LOG"};
  qt::QuietScreen screen;
  try {
    qm::FinishInterruptedPacks(paths);
    qm::PackAllBases(paths, screen);
  } catch (const qp::DosError& error) {
    Check(error.code() == 100 || error.code() == 101);
    Check(qt::ReadHostFile(Msgs() + "GENERAL.BRD") == brd);
    Check(IsTrimmedFrom(qt::ReadHostFile(Msgs() + "GENERAL.MIX"), mix));
    return 0;
  }
  CheckPacked();
  CheckRepackLeavesItAlone(paths, screen);
  return 0;
}
