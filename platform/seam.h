#pragma once
// The seam through which every system call of the host layer passes, so
// that a test can make any one of them fail.

#include <cstdint>

namespace qp {

// Every system call of the layer counts as one call; a test plan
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
