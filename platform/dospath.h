#pragma once
// DOS paths on the host.
//
// A DOS path (absolute "C:\BBS\GFILES\", drive-relative "C:MSGS", or relative
// "MSGS\X.BRD"; '\' or '/') becomes a host path by resolving "." and ".."
// (never above the drive's root), ignoring empty components, and matching each
// existing component case-insensitively (an exact match first). Two host names
// in one directory that fold to the same DOS name are an error naming both.

#include <string>
#include <string_view>

#include "platform/drives.h"
#include "platform/drivesource.h"

namespace qp {

// Hands the path layer the drive settings of this run, in each program's
// main. The map is made from them the first time a DOS path needs it, once;
// a program that never needs one never reads the configuration.
void UseDriveSettings(DriveSettings settings);
// The map of this run. Throws SetupError when it cannot be made, and
// std::logic_error when main handed no settings down.
const DriveMap& ActiveDrives();
// Forgets the map and hands the layer the environment's settings afresh
// (tests change the variables between cases), and with it the directory
// names the layer knows.
void ResetActiveDrives();

// True for an 8.3 name: 1..8 characters, optionally a dot and 1..3 more,
// none of them a blank, a control character or one of "*+,/:;<=>?[\]|.
// "." and ".." are not names.
bool IsDosName(std::string_view name);

// The current directory as DOS reports it: "C:\BBS", "C:\" at a drive's root.
// The drive is the one whose host directory holds the host's current
// directory (the longest match); components are upper-cased. Outside every
// drive, or below a component that is not a DOS name, throws
// CurrentDirectoryError (a SetupError) naming the directory and where the
// map came from.
std::string CurrentDosDirectory();

// Full-path expansion as DOS does it: a missing drive becomes the current
// drive, a relative path is resolved against the current directory of its
// drive (the DOS current directory on the current drive, the root on any
// other), "." and ".." are resolved, letters become upper case. The result
// has no trailing backslash except at a root ("C:\"). Pure text: nothing is
// looked up on disk.
std::string FullDosPath(std::string_view dos_path);

enum class Lookup {
  kExisting,   // every component must exist
  kMayCreate,  // the last component may be missing (it is then used as spelled)
  kCreates,    // as kMayCreate, for a name that is then made: its absence is
               // confirmed with the directory where its time stamps cannot tell
};

// The host path for a DOS path. Errors (DosError, place "operation name"):
// 3 a directory on the way is missing or is not a directory; 2 the last
// component is missing and lookup is kExisting; 5 the last component is
// missing, lookup is kMayCreate and it is not a DOS name; 3 likewise for a
// missing directory component; 5 for two host names folding to one DOS name.
// An unmapped drive is error 3. Errors 2 and 3 carry a note (DosError::note)
// naming the host path looked for and where its drive's mapping came from.
std::string HostPath(std::string_view dos_path, Lookup lookup, const std::string& operation);

// Forgets the names of every directory, so that the next lookup lists
// afresh: for a caller that changed the host's directories behind the layer
// (tests that write straight to the host).
void ForgetHostNames();

// Drive number of a DOS path after expansion: 1 for A, 3 for C.
int DriveNumberOf(std::string_view dos_path);

}  // namespace qp
