#pragma once
// The drive map as the emulator makes it: the "mount" lines of the
// [autoexec] sections of its configuration files, joined in the order the
// emulator loads the files, read as its DOS shell runs them.
//
// What cannot be known from the text is refused, never guessed: a relative
// host path (and -pr), an image or overlay mount, a variable in a mount line,
// a mount inside an "if" or "for", or one that an "if", "goto", "call", batch
// file or "exit" before it may skip; and what the emulators read differently:
// an option DOSBox 0.74 does not know before the host path, a mount below a
// section header only some of them end [autoexec] at, a quote inside a word.
// The shell's own splitting holds: only spaces separate words, a line whose
// words hold a tab mounts nothing, and the other control characters are
// left out of the line before it runs.

#include <string>
#include <string_view>
#include <vector>

#include "platform/drives.h"

namespace qp {

struct ConfiguredMounts {
  std::vector<Drive> drives;          // in mount order, after "mount -u"
  std::vector<IgnoredMount> ignored;  // a letter mounted again: the first stays
  // The first line from which on the shell's way is unknown ("if" at
  // "/etc/board.conf line 9"); empty while every line runs in order.
  std::string unknown_from;
  // DOSBox-X's "nocachedir = true" in [dosbox]: DOSBox-X keeps no listing
  // of any drive. The last file that sets it decides.
  bool nocachedir_everywhere = false;
  // The bytes of the [autoexec] lines read so far, as DOSBox 0.74 keeps
  // them (each line trimmed, with its line end): it holds them in one
  // buffer with its own lines and stops when they overflow it.
  size_t autoexec_bytes = 0;
};

// Reads the files of `file_list` (host paths separated by ':', as in PATH;
// empty entries skipped) through the host calls. `home` stands for "~" in a
// host path.
// A file that cannot be read, or a line that cannot be known, throws
// SetupError (exit code 3) naming the file, the line number and the reason.
ConfiguredMounts ReadDosboxConfiguration(std::string_view file_list, const std::string& home);

// The same for one text, as if read from `file_name` (for the reader's own
// use and its tests); `mounts` collects across calls, in file order.
void ReadAutoexecMounts(const std::string& file_name, std::string_view text, const std::string& home,
                        ConfiguredMounts& mounts);

}  // namespace qp
