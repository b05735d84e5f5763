#pragma once
// The clock of the host.

#include <ctime>

namespace qp {

// The local time of the system clock (tests move it with faketime).
std::tm LocalNow();

}  // namespace qp
