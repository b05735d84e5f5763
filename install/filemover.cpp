#include "install/filemover.h"

#include <vector>

#include "install/prompts.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/freespace.h"
#include "platform/stopsignals.h"
#include "store/datafiles.h"

namespace qi {
namespace {

// A named file as the move lines show it, in lower case (the board finds
// it under any case).
std::string MovedName(std::string_view name) {
  std::string moved(name);
  for (char& c : moved) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return moved;
}

// The file name without any directory part; the destination keeps only this.
std::string_view FileNamePart(std::string_view name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::string MoveLineText(std::string_view name, std::string_view directory) {
  return std::string(name) + "\x03\x09 --\x10 \x03\x0B" + std::string(directory);
}

// A source that could not be opened is absent when DOS says so, or when the
// name is a directory's (the wildcard steps offer those too). A read-only
// file, or one the host could not open for some other reason, is there and
// did not move; so is one whose lookup fails, since nobody can tell.
bool SourceIsAbsent(std::string_view source, const qp::DosError& error) {
  if (error.code() == qp::kFileNotFound || error.code() == qp::kPathNotFound) return true;
  try {
    const std::vector<qp::DirEntry> entries = qp::FindEntries(source, qp::kAttrAll);
    return entries.size() == 1 && (entries[0].attributes & qp::kAttrDirectory) != 0;
  } catch (const qp::DosError&) {
    return false;
  }
}

}  // namespace

int32_t DiskFreeKB(int drive_number) {
  // The host layer already reports whole kilobytes, saturated at 2^31 - 1,
  // and 0 for a drive that is not mapped; a drive it cannot ask counts as
  // one with no room, as DOS reports an invalid drive.
  try {
    const int32_t kilobytes = qp::DiskFreeKilobytes(drive_number);
    return kilobytes < 0 ? 0 : kilobytes;
  } catch (const qp::DosError&) {
    return 0;
  }
}

int32_t DestinationFreeKB(std::string_view destination) {
  const std::string_view directory = destination.substr(0, destination.size() - FileNamePart(destination).size());
  try {
    const int32_t kilobytes = qp::DirectoryFreeKilobytes(directory.empty() ? std::string_view(".") : directory);
    return kilobytes < 0 ? 0 : kilobytes;
  } catch (const qp::DosError& error) {
    if (error.code() == qp::kFileNotFound || error.code() == qp::kPathNotFound) {
      return DiskFreeKB(qp::DriveNumberOf(destination));
    }
    return 0;
  }
}

void CopyFileStamp(std::string_view source, std::string_view destination) {
  try {
    qp::DosFile from = qp::DosFile::Open(source, qp::OpenMode::kRead);
    const qp::FileStamp stamp = from.Stamp();
    from.Close();
    qp::DosFile to = qp::DosFile::Open(destination, qp::OpenMode::kReadWrite);
    to.SetStamp(stamp);
    to.Close();
  } catch (const qp::DosError&) {
    // The copy keeps its own stamp then; the move itself has succeeded.
  }
}

namespace {

// Everything of a move up to the flushed copy in the destination; false
// when the move is refused or fails on the way (an I/O error, a full disk
// that the free-space figure did not foresee). The uncommitted temporary
// then goes, and the source is untouched.
bool CopyInPlace(qp::DosFile& from, std::string_view destination, MoveOutcome& outcome) {
  try {
    const int64_t needed = from.Size() / 1024 + 1;
    if (needed >= DestinationFreeKB(destination)) {
      outcome.no_space = true;
      return false;
    }
    // The copy goes to a temporary file beside the destination, so a failed
    // read, write or flush leaves no half copy there, and a destination of
    // the same name is replaced whole or not at all.
    qp::ReplacementFile to(destination);
    std::vector<char> block(kCopyBlockBytes);
    size_t got = 0;
    do {
      got = from.ReadSome(block.data(), block.size());
      to.file().Write(block.data(), got);
    } while (got == block.size());
    // Commit flushes the copy and its directory: it must be on the disk
    // before the only other copy goes away.
    to.Commit();
    return true;
  } catch (const qp::DosError&) {
    return false;
  }
}

// The source is only read; a failure to close it changes nothing on the disk.
void CloseSource(qp::DosFile& from) {
  try {
    from.Close();
  } catch (const qp::DosError&) {
  }
}

}  // namespace

MoveOutcome CopyAndErase(std::string_view source, std::string_view destination) {
  MoveOutcome outcome;
  qp::DosFile from;
  try {
    from = qp::DosFile::Open(source, qp::OpenMode::kReadWrite);
  } catch (const qp::DosError& error) {
    outcome.ok = false;
    outcome.source_absent = SourceIsAbsent(source, error);
    return outcome;
  }
  outcome.ok = CopyInPlace(from, destination, outcome);
  CloseSource(from);
  if (!outcome.ok) return outcome;
  CopyFileStamp(source, destination);
  qp::EraseFile(source);
  return outcome;
}

MoveOutcome MoveFile(qp::Console& console, std::string_view name, std::string_view directory,
                     std::vector<UnmovedFile>& unmoved) {
  // Each move is a step: a stop signal is seen before the next one begins.
  qp::ThrowIfStopNoted();
  const std::string destination = std::string(directory) + std::string(FileNamePart(name));
  ShowBulletLine(console, MoveLineText(name, directory));
  const MoveOutcome outcome = CopyAndErase(name, destination);
  if (!outcome.ok) {
    ShowBulletLine(console, outcome.no_space ? "Move failed: Insufficient space!!\a" : "Move failed!!\a");
    if (!outcome.source_absent) unmoved.push_back({std::string(name), std::string(directory)});
  }
  return outcome;
}

void MoveMatching(qp::Console& console, std::string_view pattern, std::string_view directory,
                  std::vector<UnmovedFile>& unmoved) {
  for (const qp::DirEntry& entry : qp::FindEntries(pattern, qp::kAttrAll)) {
    MoveFile(console, entry.name, directory, unmoved);
  }
}

void MoveInstalledFiles(InstallContext& context) {
  qp::Console& console = context.console;
  std::vector<UnmovedFile>& unmoved = context.unmoved;
  const std::string gfiles = context.paths[kGfiles].str();
  const std::string afiles = context.paths[kAfiles].str();
  const std::string menus = context.paths[kMenus].str();

  ShowSectionHeader(console, "Moving data files into GFILES directory");
  for (const qs::DataFile& file : qs::kDataFiles) {
    if (file.home == qs::DataFileHome::kGfiles) MoveFile(console, MovedName(file.name), gfiles, unmoved);
  }
  MoveMatching(console, "*.DIR", gfiles, unmoved);

  ShowSectionHeader(console, "Moving ANSI text files into AFILES directory");
  MoveMatching(console, "*.ANS", afiles, unmoved);

  ShowSectionHeader(console, "Moving normal text files into AFILES directory");
  MoveMatching(console, "*.MSG", afiles, unmoved);
  MoveFile(console, "computer.txt", afiles, unmoved);
  MoveFile(console, "action.cmd", afiles, unmoved);

  ShowSectionHeader(console, "Moving color configuration files into AFILES directory");
  MoveMatching(console, "*.CFG", afiles, unmoved);

  ShowSectionHeader(console, "Moving menu files into MENUS directory");
  MoveMatching(console, "*.MNU", menus, unmoved);
}

}  // namespace qi
