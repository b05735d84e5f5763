#pragma once
// The drive map: DOS drive letters mapped to host directories.
//
// QUARNELL_DRIVES holds entries "C=/srv/bbs;D=/mnt/cd", the same mapping as
// the emulator's "mount c /srv/bbs". Unset or empty means "C=/". The variable
// is read the first time a DOS path is needed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

struct Drive {
  char letter;            // 'A'..'Z'
  std::string host_root;  // absolute host directory, no trailing slash ("/" stays "/"),
                          // resolved (no symbolic links, "." or "..")
};

class DriveMap {
 public:
  // Parses a QUARNELL_DRIVES value. A malformed entry (no '=', a letter outside
  // A..Z, a relative or missing host directory, a letter given twice) throws
  // SetupError naming the entry and QUARNELL_DRIVES (exit code 3).
  static DriveMap Parse(std::string_view value);

  const Drive* Find(char letter) const;  // case-insensitive letter; nullptr if unmapped
  const std::vector<Drive>& drives() const { return drives_; }

 private:
  std::vector<Drive> drives_;
};

// The map of this process, parsed from QUARNELL_DRIVES on first use.
const DriveMap& ActiveDrives();
// Forgets the parsed map so that the next use reads QUARNELL_DRIVES again
// (tests change the variable between cases), and with it the directory names
// the layer knows.
void ResetActiveDrives();

}  // namespace qp
