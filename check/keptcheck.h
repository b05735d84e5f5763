#pragma once
// The kept nights of duskwork --keep: one item for each, with what it holds
// and whether --undo can take it back as things stand.

#include <vector>

#include "check/report.h"

namespace qk {

std::vector<Item> CheckKeptNights();

}  // namespace qk
