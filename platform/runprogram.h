#pragma once
// Starting a host program, as the installer's second stage is started.

#include <string>

namespace qp {

// Runs a host program from the host's current directory and waits for it.
// Returns its exit status, or -1 when it could not be started.
int RunProgram(const std::string& host_program, const std::string& command_line);

}  // namespace qp
