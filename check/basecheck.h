#pragma once
// One message base: its files, every live entry's positions and text lines,
// its reply links, and what the next pack will do to it. The forecast is
// computed by the packer's own decisions (store/packing.h) over the same
// entries in the same order, so it says what the pack then does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/report.h"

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

// What the next pack does to one base.
struct PackForecast {
  uint32_t entries = 0;     // whole entries of the .MIX
  uint32_t live = 0;        // messages now
  uint32_t dead = 0;        // entries the copy drops (deleted, or without a header)
  uint32_t trimmed = 0;     // live messages cleared to meet MaxMessages
  uint32_t kept = 0;
  uint32_t renumbered = 0;  // kept entries whose ReplyToIndex changes
  int64_t brd_size = 0, mix_size = 0;
  int64_t packed_brd_size = 0, packed_mix_size = 0;
  bool skipped = false;      // a read-only .BRD: the pack passes the base over
  bool unchanged = false;    // the pack would write back the very bytes: it leaves the pair alone
  // Set when the pack stops on this base with a run-time error: the error
  // number and its place. The trimming is then already written.
  std::optional<int> stop_code;
  std::string stop_place;

  int64_t reclaimed() const { return brd_size + mix_size - packed_brd_size - packed_mix_size; }
};

// The checks and the forecast of one base. The item holds the findings and,
// when the base could be read, the forecast as facts.
Item CheckBase(std::string_view msgs_path, const BaseTarget& target, PackForecast* forecast = nullptr);

}  // namespace qk
