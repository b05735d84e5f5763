#pragma once
// The paths of a board installed with every default answer, in C:\BBS.

#include "store/status.h"

namespace qt {

inline qs::InstallPathSet InstalledPaths() {
  return {"C:\\BBS\\GFILES\\", "C:\\BBS\\MSGS\\", "C:\\BBS\\MENUS\\", "C:\\BBS\\TFILES\\", "C:\\BBS\\AFILES\\",
          "C:\\BBS\\TRAP\\",   "C:\\BBS\\TEMP\\", "C:\\BBS\\SWAP\\",  "C:\\BBS\\QUEUE\\"};
}

}  // namespace qt
