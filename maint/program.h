#pragma once
// The body of duskwork's main, as a function, so that a test program can run
// the whole program in process (with a fault plan set on the host layer).

namespace qm {

// An unknown option: the usage line on standard error, and this exit code.
inline constexpr int kExitUsageError = 2;

// duskwork nodenumber [p] on the process's console; returns the exit code.
// -h/--help and --version answer on standard output and open nothing.
// Failures it does not handle unwind to the caller (qp::RunGuarded).
int DuskworkProgram(int argc, char** argv);

}  // namespace qm
