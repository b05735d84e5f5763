#pragma once
// The install run from the first banner to the exit code: the warning over an
// earlier installation, the second-stage program, the nine path questions,
// generation and the closing lines.

#include <cstddef>
#include <string_view>

#include "install/installcontext.h"

namespace qi {

// The nine defaults: the start directory followed by "\GFILES\" and so on,
// by plain concatenation (from a root that gives two backslashes in a row).
InstallPaths DefaultInstallPaths(std::string_view start_directory);

// The longest start directory whose nine defaults fit the answer field and
// whose default file areas (DLS\SYSOP\, DLS\MISC\) fit uploads.dat.
size_t LongestStartDirectory();

// Stops (SetupError, exit code 3, like the other unusable start directories) before anything is shown or written when
// the defaults built on the start directory would not fit the answer field
// or the file areas' directory field: each keeps only what fits, so Enter
// would install into directories nobody asked for, or leave file areas that
// name directories that were never made.
void RefuseLongStartDirectory(std::string_view start_directory);

// 0 after a complete run; 1 when the operator declines to go on over an
// earlier installation, a directory cannot be made, or a file that was
// there did not reach its directory (the closing lines name each one), and
// when what a cut-short run left is not taken back (declined, or the
// answers come from standard input). A stop signal noted during the run
// unwinds as qp::StopRequested, once what the run made is taken back and
// the screen says so.
int RunInstall(InstallContext& context);

}  // namespace qi
