#pragma once
// What the programs that only read the board and print a report have in
// common: their output streams, handing the report over whole, and the
// failures that stop them before they have anything to show.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/doserror.h"

namespace qc {

struct ProgramOutput {
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;  // standard output is a terminal (colours unless NO_COLOR or TERM=dumb)
};

// Standard output and standard error of this process.
ProgramOutput StandardProgramOutput();

// Writes `text` to `out` and flushes it. False when it did not all arrive (a
// full disk, a closed pipe), which must not pass for a report shown;
// `error_number` is then the errno of the failure, 0 when the stream set none.
bool WriteWhole(std::ostream& out, std::string_view text, int& error_number);

// What `read` returns, or nothing after one line on `err`: `refusal` and the
// failure's own text. These failures mean there is nothing to report: the
// drive map or the current directory cannot be used (qp::SetupError), the
// program finds no board to read (ProgramError), or the host itself fails,
// such as a read error (qp::DosError), which is no finding about a file. Any
// other failure goes on to main.
template <class ProgramError, class Read>
auto ReadOrRefuse(Read read, std::ostream& err, std::string_view refusal) -> std::optional<decltype(read())> {
  std::string why;
  try {
    return read();
  } catch (const qp::SetupError& error) {
    why = error.what();
  } catch (const ProgramError& error) {
    why = error.what();
  } catch (const qp::DosError& error) {
    why = error.what();
  }
  err << refusal << why << "\n";
  return std::nullopt;
}

}  // namespace qc
