#include "check/drivereport.h"

#include <set>
#include <string>

#include "platform/doserror.h"
#include "platform/dospath.h"

namespace qk {
namespace {

// The drive letter of a stored path, or 0 when it names none that can be
// told (an empty path, a current directory outside the map).
char DriveLetterOf(const std::string& dos_path) {
  if (dos_path.empty()) return 0;
  try {
    return qp::FullDosPath(dos_path)[0];
  } catch (const qp::SetupError&) {
    return 0;
  }
}

// The emulator lists a mounted directory once and keeps the listing: files
// that the night creates on the host stay unseen until RESCAN or a restart.
// DOSBox-X lists afresh on a drive mounted with -nocachedir (or under its
// nocachedir=true); DOSBox 0.74 ignores both, so the note stays for them.
void NoteDirectoryCache(Report& report, const std::optional<qs::StatusRecord>& record) {
  std::set<char> written{report.home.empty() ? 'C' : report.home[0]};
  if (record) {
    for (const std::string& path : {record->TrapPath.str(), record->GfilesPath.str()}) {
      if (char letter = DriveLetterOf(path)) written.insert(letter);
    }
  }
  for (char letter : written) {
    const qp::Drive* drive = nullptr;
    try {
      drive = qp::ActiveDrives().Find(letter);
    } catch (const qp::SetupError&) {
      continue;  // the conflict itself is what the check stops on
    }
    if (drive == nullptr || !drive->cached_by_emulator || drive->read_only) continue;
    const std::string unseen = "the emulator does not see files made on the host until RESCAN or a restart, so "
                               "the board will not see the files a night creates there (the new sysop logs, the "
                               "callers log); ";
    if (drive->nocachedir) {
      report.notes.push_back(std::string(1, letter) + ": is mounted with -nocachedir or under nocachedir=true (" +
                             drive->origin + "), which DOSBox-X honours and DOSBox 0.74 ignores: under DOSBox 0.74 " +
                             unseen + "run RESCAN after each night there");
    } else {
      report.notes.push_back(std::string(1, letter) + ": is mounted without -nocachedir (" + drive->origin + "): " +
                             unseen + "add -nocachedir to the mount line (DOSBox-X honours it, DOSBox 0.74 does "
                             "not), or run RESCAN after each night");
    }
  }
}

}  // namespace

void DescribeDrives(Report& report, const std::optional<qs::StatusRecord>& record) {
  const qp::DriveMap& map = qp::ActiveDrives();
  report.drive_source = map.source();
  for (const qp::Drive& drive : map.drives()) {
    report.drives.push_back(DriveLine{drive.letter, drive.host_root, drive.origin, drive.read_only});
  }
  for (const qp::IgnoredMount& ignored : map.ignored()) {
    report.notes.push_back(std::string(1, ignored.letter) + ": is mounted again at " + ignored.origin + " (" +
                           ignored.host_path + "); the emulator keeps the first mount (" + ignored.kept +
                           ") and ignores that line");
  }
  NoteDirectoryCache(report, record);
}

}  // namespace qk
