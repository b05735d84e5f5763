#pragma once
// Everything quarnell-stats shows, read from the board in the current
// directory. Every file is opened for reading only; a file that cannot be
// read is named in the figures and the rest is still shown.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "stats/history.h"

namespace qst {

// The board cannot be read at all: the line says why.
class CannotRead : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BaseFigures {
  std::string label;      // "Private Mail", "Board #3"
  std::string stem;       // "EMAIL", as the packer names the files (CP437)
  std::string title;      // BoardTitle (CP437); empty for private mail
  bool present = false;   // both files are there
  uint32_t messages = 0;  // live messages
  int64_t bytes = 0;      // .BRD and .MIX together
  std::optional<int64_t> reclaims;  // what this listing's pack gives back
  std::string note;       // why there is no forecast, when there is none
  bool repeat = false;    // a later listing of a base listed before: its files are counted there
};

struct UserFigures {
  bool readable = false;
  uint32_t users = 0;  // records after record 0
  std::array<uint32_t, 256> by_level{};
};

struct BoardFigures {
  std::string home;          // the home directory as DOS names it
  std::string system_name;   // CP437
  std::string last_run;      // LastRunDate as stored (CP437)
  std::optional<CalendarDate> last_run_date;
  std::optional<CalendarDate> today;  // the system clock's date when the board was read
  std::optional<HistoryFigures> history;
  UserFigures users;
  std::vector<BaseFigures> bases;  // one for each listing the pack takes, in its order
  // What the whole next pack gives back (a base listed twice counted once,
  // nothing when it stops before it starts; none when it stops part-way).
  std::optional<int64_t> pack_reclaims;
  bool pack_refused = false;  // the next pack stops before it changes anything
  std::string pack_stops_at;  // the listing where it stops with a run-time error ("Board #3")
  std::vector<std::string> problems;  // files that could not be read, one line each
};

// Reads status.dat in the current directory and what it leads to. Throws
// CannotRead when there is no whole system record, qp::SetupError when the
// drive map or the current directory cannot be used.
BoardFigures ReadBoard();

}  // namespace qst
