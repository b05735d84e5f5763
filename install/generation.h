#pragma once
// The generation pass: every directory first, then every default data file
// written into the start directory, then the moves into place.

#include "install/installcontext.h"

namespace qi {

// Writes the default data set into the current directory, in the board's
// fixed order. The paths must already be normalised.
void WriteDefaultDataSet(const InstallContext& context);

// False when a directory could not be made: nothing has been written then.
bool GenerateInstallation(InstallContext& context);

}  // namespace qi
