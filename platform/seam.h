#pragma once
// The seam through which every system call of the host layer passes, so
// that a test can make any one of them fail.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

namespace detail {
// True once for the call that the plan makes short (the write wrapper asks).
bool TakeShortWrite();
// The free space a plan reports, if any.
std::optional<int64_t> FreeBytesOverride();
// From now on the name of every call is kept (until the next SetPlan or
// Reset), so that a test can aim a failure at one kind of call: the numbers
// of the calls named `call_name` ("opendir"), 1-based as fail_at counts.
void RecordCallNames();
std::vector<long> CallsNamed(const std::string& call_name);
}  // namespace detail

}  // namespace seam

}  // namespace qp
