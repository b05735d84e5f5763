#pragma once
// The user file and its name index.

#include <string_view>
#include <vector>

#include "check/report.h"

namespace qk {

// USER.LST and NAMES.LST in the data directory: two items, users first.
std::vector<Item> CheckUsers(std::string_view gfiles_path);

}  // namespace qk
