#pragma once
// The body of quarnell-install's main, as a function, so that a test program
// can run the whole installer in process (with a fault plan set on the host
// layer).

namespace qi {

// The install run in the current directory on the process's console;
// returns the exit code. Failures it does not handle unwind to the caller
// (qp::RunGuarded).
int InstallProgram(int argc, char** argv);

}  // namespace qi
