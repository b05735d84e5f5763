#pragma once
// Where the drive map of a run comes from: the emulator's configuration
// (QUARNELL_DOSBOX_CONF), QUARNELL_DRIVES, or both. Each program's main takes
// the settings from its environment once and hands them to the path layer
// (qp::UseDriveSettings), which makes the map from them when a DOS path is
// first needed, so that an answer to --help or a usage line never looks at
// the board or its configuration.

#include <optional>
#include <string>

#include "platform/drives.h"

namespace qp {

struct DriveSettings {
  std::optional<std::string> drives;       // QUARNELL_DRIVES, when set and not empty
  std::optional<std::string> dosbox_conf;  // QUARNELL_DOSBOX_CONF, when set and not empty
  std::string home;                        // HOME, for "~" in a mount line

  static DriveSettings FromEnvironment();
};

// The map the settings give:
// - the configuration alone: its mounts (none at all is refused);
// - QUARNELL_DRIVES alone: its entries;
// - both: each letter that both map alike; a letter that they map
//   differently, or that one of them leaves out, stops the run when a path
//   on it is used (DriveMap::Find), showing both;
// - neither: C: is /.
// Throws SetupError (exit code 3) for anything it cannot read or know.
DriveMap MakeDriveMap(const DriveSettings& settings);

}  // namespace qp
