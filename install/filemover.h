#pragma once
// Moving the written and the shipped files into their directories. A move is
// a copy and an erase of the source, never a rename, and only when the
// destination drive has room; the copy keeps the source's date and time.
//
// Crash rule: the copy is flushed to disk, and its directory entry with it,
// before the source is erased, so a crash at any point leaves the source, or
// the source and a copy, never neither.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "install/installcontext.h"
#include "platform/console.h"

namespace qi {

inline constexpr size_t kCopyBlockBytes = 16384;

// Free kilobytes of a drive (1 = A); 0 for a drive that is not there. Beyond
// 2 TB it stays at the largest signed 32-bit value instead of wrapping.
int32_t DiskFreeKB(int drive_number);

// The destination gets the source's last-written stamp; failures are ignored.
void CopyFileStamp(std::string_view source, std::string_view destination);

struct MoveOutcome {
  bool ok = true;
  bool no_space = false;
  // The source is not there (or is a directory): for a shipped file the
  // ordinary case of a package that does not carry it.
  bool source_absent = false;
};

// The free kilobytes for a copy into the destination's own directory: the
// file system that holds it, which may be a mount of its own below the
// drive's root. A directory that is not there is measured on its drive, so
// that the creation of the copy then fails as it should; a query that fails
// counts as no room, as DiskFreeKB does.
int32_t DestinationFreeKB(std::string_view destination);

// Copies the source to the destination and erases the source. A source that
// cannot be opened for writing, too little room, a destination that cannot
// be created, or a read, write or flush that fails during the copy leaves
// everything as it was, and the run goes on. Only a failure to erase the
// source, once the copy is in place, stops the run.
MoveOutcome CopyAndErase(std::string_view source, std::string_view destination);

// The move line, the move, and a failure line if it failed. A file that was
// there and did not reach the directory is added to `unmoved`.
MoveOutcome MoveFile(qp::Console& console, std::string_view name, std::string_view directory,
                     std::vector<UnmovedFile>& unmoved);

// MoveFile for every entry of the current directory matching the pattern.
void MoveMatching(qp::Console& console, std::string_view pattern, std::string_view directory,
                  std::vector<UnmovedFile>& unmoved);

// The 25 move steps of a fresh installation, with their section headers
// (the named data files are the GFILES rows of qs::kDataFiles, in order);
// every file that did not reach its directory ends in context.unmoved.
void MoveInstalledFiles(InstallContext& context);

}  // namespace qi
