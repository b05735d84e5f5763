#pragma once
// The state of one install run: the console, the start directory, the nine
// paths as the operator leaves them, and the initial passwords.

#include <sys/types.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/shortstring.h"
#include "install/settings.h"
#include "platform/console.h"
#include "platform/dosfile.h"

namespace qi {

inline constexpr const char* kVersionText = "4.4c";

// The nine working directories, in the order they are asked and created.
enum PathIndex { kGfiles, kMsgs, kMenus, kTfiles, kAfiles, kTrap, kTemp, kSwap, kQueue, kPathCount };

using InstallPaths = std::array<qc::ShortString<255>, kPathCount>;

// A file that was in the start directory and failed to move: the board
// lacks it until the operator moves it by hand.
struct UnmovedFile {
  std::string name;
  std::string directory;
};

// What the run has made so far, so that a run that ends with an error can
// take it back (install/rollback.h).
struct InstallTrail {
  bool listed = false;                        // entries_before is known
  // The start directory as listed before the first change: each DOS name
  // (upper case) with its name on the host, which a file moved back gets again.
  std::map<std::string, std::string> entries_before;
  // The host mode, owner and group of each file listed, which a file moved
  // back gets again: the copy of a move has those of a new file.
  struct HostStatus {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
  };
  std::map<std::string, HostStatus> files_before;
  // A directory this run made, or was about to make when a recorded run was
  // cut short (`certain` false: the record holds no word that it was made,
  // so only an empty one is taken for the run's own).
  struct MadeDirectory {
    std::string path;  // full DOS path
    bool certain = true;
    bool identified = false;  // the host's device and inode of it are known
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::vector<MadeDirectory> made_directories;  // in the order made
  // Read back from the record of a cut-short run: the record's owner. Only a
  // directory of that owner is the run's own, so a record that someone else
  // wrote cannot send the take-back into a directory of another user.
  std::optional<uid_t> record_owner;
};

struct InstallContext {
  qp::Console& console;
  // As DOS reports the current directory: "C:\BBS", or "C:\" at a root.
  std::string start_directory;
  InstallPaths paths{};
  InstallSettings settings;
  std::vector<UnmovedFile> unmoved;
  InstallTrail trail;
  // The record of this run in the start directory (install/installrecord.h),
  // open from the listing of the start directory to the run's end.
  qp::DosFile record;
  // A person answers at a terminal; otherwise the answers come from standard
  // input, prepared beforehand, and nothing is decided that they were not
  // prepared for.
  bool keys_from_terminal = false;
};

}  // namespace qi
