#pragma once
// The generation pass: every directory first, then every default data file
// written into the start directory, then the moves into place.

#include <string_view>

#include "install/installcontext.h"

namespace qi {

// Writes the default data set into the current directory, in the board's
// fixed order. The paths must already be normalised.
void WriteDefaultDataSet(const InstallContext& context);

// Whether the data set has a file of this name (any case): the names the
// writers above create in the start directory.
bool WrittenByGeneration(std::string_view dos_name);

// False when a directory could not be made: nothing has been written then.
// The run's record (install/installrecord.h) is begun before the first
// change; a stop signal noted between two steps unwinds as StopRequested.
bool GenerateInstallation(InstallContext& context);

}  // namespace qi
