#pragma once
// The drive map: DOS drive letters mapped to host directories.
//
// It comes from the emulator's own configuration (QUARNELL_DOSBOX_CONF, read
// by platform/dosboxconf), from QUARNELL_DRIVES ("C=/srv/bbs;D=/mnt/cd", the
// same mapping as the emulator's "mount c /srv/bbs"), or from both when they
// agree; neither set means "C=/". platform/drivesource makes the one map of a
// run, and the path layer (platform/dospath) resolves through it.

#include <string>
#include <string_view>
#include <vector>

namespace qp {

struct Drive {
  char letter;            // 'A'..'Z'
  std::string host_root;  // absolute host directory, no trailing slash ("/" stays "/"),
                          // resolved (no symbolic links, "." or "..")
  std::string origin;     // where the mapping was given: "QUARNELL_DRIVES=C=/srv/bbs",
                          // "/etc/board.conf line 12", or the default's words
  bool read_only = false;        // the emulator mounts it read-only (-ro, -t cdrom)
  bool cached_by_emulator = false;  // mounted from a configuration: DOSBox 0.74 keeps its listing
  bool nocachedir = false;          // ... unless the emulator honours -nocachedir (DOSBox-X)
};

// A mount that the emulator ignores because the letter is mounted already.
struct IgnoredMount {
  char letter;
  std::string host_path;  // as the line gives it
  std::string origin;     // file and line of the ignored mount
  std::string kept;       // file and line of the mount that stays
};

// A letter that the two sources map differently (or only one of them maps).
struct DriveConflict {
  char letter;
  std::string from_configuration;  // "/srv/bbs (/etc/board.conf line 12)" or "not mounted"
  std::string from_variable;       // "/srv/bbs/BBS (QUARNELL_DRIVES=...)" or "not mapped"
  std::vector<std::string> roots;  // the host directories either gives
};

class DriveMap {
 public:
  // Parses a QUARNELL_DRIVES value. A malformed entry (no '=', a letter outside
  // A..Z, a relative or missing host directory, a letter given twice) throws
  // SetupError naming the entry and QUARNELL_DRIVES (exit code 3). An empty
  // value maps C: to /.
  static DriveMap Parse(std::string_view value);
  // A map of the given drives; `source` says where they came from as a whole.
  static DriveMap Of(std::vector<Drive> drives, std::string source, std::vector<IgnoredMount> ignored = {},
                     std::vector<DriveConflict> conflicts = {});

  // Case-insensitive letter; nullptr if unmapped. A letter that the two
  // sources map differently throws SetupError showing both (exit code 3).
  const Drive* Find(char letter) const;
  const std::vector<Drive>& drives() const { return drives_; }
  // "QUARNELL_DRIVES=C=/srv/bbs", "QUARNELL_DOSBOX_CONF=/etc/board.conf" ...
  const std::string& source() const { return source_; }
  const std::vector<IgnoredMount>& ignored() const { return ignored_; }
  const std::vector<DriveConflict>& conflicts() const { return conflicts_; }

 private:
  std::vector<Drive> drives_;
  std::string source_;
  std::vector<IgnoredMount> ignored_;
  std::vector<DriveConflict> conflicts_;
};

// The line that stops a run on a conflicting letter.
[[noreturn]] void RefuseConflict(const DriveConflict& conflict);

// An absolute host directory, resolved as the emulator's mount resolves it.
struct ResolvedDirectory {
  std::string root;      // resolved and tidied; empty when it cannot be used
  std::string why;       // when empty root: "names no existing host directory", "cannot be read: ..."
  bool regular_file = false;  // the path names a file (the emulator would take it for an image)
};
ResolvedDirectory ResolveHostDirectory(const std::string& directory);

}  // namespace qp
