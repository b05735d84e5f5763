#pragma once
// The state of one install run: the console, the start directory, the nine
// paths as the operator leaves them, and the initial passwords.

#include <array>
#include <string>
#include <vector>

#include "common/shortstring.h"
#include "install/settings.h"
#include "platform/console.h"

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

struct InstallContext {
  qp::Console& console;
  // As DOS reports the current directory: "C:\BBS", or "C:\" at a root.
  std::string start_directory;
  InstallPaths paths{};
  InstallSettings settings;
  std::vector<UnmovedFile> unmoved;
};

}  // namespace qi
