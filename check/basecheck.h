#pragma once
// One message base: its files, every live entry's positions and text lines,
// its reply links, and what the next pack will do to it. The forecast is
// the whole board's (qs::ForecastPack), computed by the packer's own
// decisions over the same entries in the same order, so it says what the
// pack then does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/report.h"
#include "store/packing.h"

namespace qk {

struct BaseTarget {
  std::string base_name;     // BaseName as stored ("email" for private mail)
  int32_t max_messages = 0;  // 0: no limit
  std::string label;         // "Private Mail", "Board #3"
  std::string boards_file;   // full DOS name of BOARDS.DAT; empty for private mail
  int64_t name_offset = -1;  // where BaseName lies in BOARDS.DAT
  // MaxMessages of each listing of the same base that the pack takes before
  // this one (a board list that names a base twice): this listing is
  // forecast on what those leave.
  std::vector<int32_t> earlier_limits;
};

// What the next pack does to one base, by the packer's own rules.
using PackForecast = qs::PackForecast;

// The checks of one base and its forecast, `forecast` being the listing's
// entry of the whole board's (qs::ForecastPack). The item holds the findings
// and, when the base could be read, the forecast as facts.
Item CheckBase(std::string_view msgs_path, const BaseTarget& target, const PackForecast& forecast);
// The same with the forecast made here for this listing alone, after the
// earlier listings of `target.earlier_limits`; `forecast` receives it when
// the base could be read.
Item CheckBase(std::string_view msgs_path, const BaseTarget& target, PackForecast* forecast = nullptr);

}  // namespace qk
