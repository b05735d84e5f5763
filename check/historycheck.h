#pragma once
// The day history ZLOG.DAT: whole records, newest day first.

#include <string_view>

#include "check/report.h"

namespace qk {

Item CheckHistory(std::string_view gfiles_path);

}  // namespace qk
