#pragma once
// A board as the installer leaves it with every default answer, in C:\BBS:
// where its files are below the drive's root, the paths STATUS.DAT holds,
// and the records the tests start a board from.

#include <string>
#include <vector>

#include "store/datafiles.h"
#include "store/dayhistory.h"
#include "store/status.h"
#include "store/users.h"

namespace qt {

// The files of the board, relative to the drive's root.
namespace layout {
inline constexpr char kStatus[] = "BBS/STATUS.DAT";
inline constexpr char kUsers[] = "BBS/GFILES/USER.LST";
inline constexpr char kNames[] = "BBS/GFILES/NAMES.LST";
inline constexpr char kHistory[] = "BBS/GFILES/ZLOG.DAT";
inline constexpr char kBoards[] = "BBS/GFILES/BOARDS.DAT";
inline constexpr char kMsgs[] = "BBS/MSGS/";
inline constexpr char kTrap[] = "BBS/TRAP/";
}  // namespace layout

// The moment the end-to-end tests run the night at (a faketime stamp), its
// date and the day that night closes, as the board writes dates.
inline constexpr char kNow[] = "2024-03-05 04:00:00";
inline constexpr char kToday[] = "03/05/24";
inline constexpr char kYesterday[] = "03/04/24";

inline qs::InstallPathSet InstalledPaths() {
  return {"C:\\BBS\\GFILES\\", "C:\\BBS\\MSGS\\", "C:\\BBS\\MENUS\\", "C:\\BBS\\TFILES\\", "C:\\BBS\\AFILES\\",
          "C:\\BBS\\TRAP\\",   "C:\\BBS\\TEMP\\", "C:\\BBS\\SWAP\\",  "C:\\BBS\\QUEUE\\"};
}

// STATUS.DAT of that installation, with the tests' passwords.
inline qs::StatusRecord InstalledStatus() { return qs::BuildDefaultStatus(InstalledPaths(), "QUILT", "CANDLE"); }

// The data files that an installation writes and leaves in one directory,
// spelled as the installer writes them, in the order of the table.
inline std::vector<std::string> WrittenDataFiles(qs::DataFileHome home) {
  std::vector<std::string> names;
  for (const qs::DataFile& file : qs::kDataFiles) {
    if (file.origin == qs::DataFileOrigin::kWritten && file.home == home) names.emplace_back(file.name);
  }
  return names;
}

// The sysop of that installation, with the tests' password.
inline qs::UserRecord InstalledSysop() { return qs::BuildDefaultSysop("QUILT"); }

}  // namespace qt
