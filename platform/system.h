#pragma once
// The rest of the host: free space, the clock, running a program, and the
// seam through which every system call of this layer passes.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace qp {

// Free space of a drive (1 = A, 3 = C) in whole kilobytes, saturating at
// 2^31 - 1. An unmapped drive gives 0.
int32_t DiskFreeKilobytes(int drive_number);

// Free space, in the same units, of the file system that holds an existing
// DOS directory: a directory below a drive's root may be another mount (a
// small partition under the board) with more or less room than the root.
// Errors: those of the lookup (3 a directory on the way is missing, 2 the
// directory itself) and of the query.
int32_t DirectoryFreeKilobytes(std::string_view dos_directory);

// The local time of the system clock (tests move it with faketime).
std::tm LocalNow();

// Runs a host program from the host's current directory and waits for it.
// Returns its exit status, or -1 when it could not be started.
int RunProgram(const std::string& host_program, const std::string& command_line);

// The seam. Every system call of the layer counts as one call; a test plan
// can make call number fail_at (1-based) fail with error_number, make a write
// at that call short, or report a chosen free space.
namespace seam {

struct Plan {
  long fail_at = 0;          // 0: no failure
  int error_number = 0;      // errno for the failing call (EIO, ENOSPC ...)
  bool short_write = false;  // at fail_at, a write transfers half its bytes instead
  int64_t free_bytes = -1;   // >= 0: reported as the free space of every drive
};

void SetPlan(const Plan& plan);  // also resets the call counter
void Reset();                    // no plan, counter 0
long CallCount();                // calls made since the last SetPlan/Reset

// Used by the layer: counts one call and returns the errno to fail it with,
// or 0 to let it go ahead.
int Enter(const char* call_name);

}  // namespace seam

}  // namespace qp
