#pragma once
// The system record in the home directory: one whole record, and the nine
// directories it names, each resolvable through the drive map.

#include <optional>
#include <stdexcept>
#include <string>

#include "check/report.h"
#include "store/status.h"

namespace qk {

// The directories the rest of the check reads from; empty when the record
// does not lead to an existing directory.
struct BoardDirectories {
  std::string gfiles;
  std::string msgs;
};

struct StatusCheck {
  Item item;
  std::optional<qs::StatusRecord> record;  // when record 0 is whole
  BoardDirectories directories;
};

// The board cannot be checked at all: the line says why.
class CannotCheck : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads "status.dat" in the current directory, which must be there: a board
// without it cannot be checked at all (CannotCheck).
StatusCheck CheckStatus();

}  // namespace qk
