#include "common/boardhint.h"

#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/hostcalls.h"

namespace qc {
namespace {

constexpr std::string_view kWayOut =
    "run it in the board's home directory (the one that holds status.dat), or install a board with "
    "quarnell-install";

}  // namespace

std::optional<std::string> BoardNotFoundHint(std::string_view program) {
  const std::string host_directory = qp::host::Getcwd();
  const std::string looked_in = host_directory.empty() ? "the current directory" : host_directory;
  try {
    qp::CurrentDosDirectory();
    if (qp::FilePresent("status.dat")) return std::nullopt;
    return std::string(program) + ": there is no status.dat in " + looked_in + "; " + std::string(kWayOut);
  } catch (const qp::CurrentDirectoryError&) {
    return std::string(program) + ": " + looked_in +
           " lies on no drive of the drive map as DOS would see it; name the emulator's configuration in "
           "QUARNELL_DOSBOX_CONF (or its drives in QUARNELL_DRIVES) and " + std::string(kWayOut);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void ShowBoardNotFoundHint(std::string_view program, std::ostream& err) {
  if (std::optional<std::string> hint = BoardNotFoundHint(program)) err << *hint << "\n" << std::flush;
}

}  // namespace qc
