#pragma once
// The install run from the first banner to the exit code: the warning over an
// earlier installation, the second-stage program, the nine path questions,
// generation and the closing lines.

#include <string_view>

#include "install/installcontext.h"

namespace qi {

// The nine defaults: the start directory followed by "\GFILES\" and so on,
// by plain concatenation (from a root that gives two backslashes in a row).
InstallPaths DefaultInstallPaths(std::string_view start_directory);

// 0 after a complete run; 1 when the operator declines to go on over an
// earlier installation or a directory cannot be made.
int RunInstall(InstallContext& context);

}  // namespace qi
