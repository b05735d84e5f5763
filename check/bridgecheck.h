#pragma once
// duskwork --serve, the host's side of the nodes' nightly events: whether it
// is set up for this board, the last answer it gave each node, and the
// requests that wait for it.

#include <optional>

#include "check/report.h"

namespace qk {

// Nothing where the board's nights are not served (no unit, no request, no
// answer, no DUSKSERV.DAT in the home directory).
std::optional<Item> CheckNightBridge();

}  // namespace qk
