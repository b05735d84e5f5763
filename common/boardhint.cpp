#include "common/boardhint.h"

#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/hostaccess.h"

namespace qc {
namespace {

constexpr std::string_view kWayOut =
    "run it in the board's home directory (the one that holds status.dat), or install a board with "
    "quarnell-install";

// The nearest directory above the current one that holds a status.dat, as a
// host path: a program started in GFILES or TRAP of a board.
// A directory above that cannot be looked at is passed over: the hint then
// says what it says without one.
std::optional<std::string> BoardAbove(const std::string& dos_directory) {
  std::string up;
  // One level for each backslash after the drive's root.
  for (size_t at = dos_directory.find('\\', 3);; at = dos_directory.find('\\', at + 1)) {
    up += "..\\";
    try {
      if (qp::EntryPresent(up + "status.dat")) {
        const std::string file = qp::HostPath(up + "status.dat", qp::Lookup::kExisting, "open");
        return file.substr(0, file.rfind('/'));
      }
    } catch (const qp::DosError&) {
    }
    if (at == std::string::npos) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> BoardNotFoundHint(std::string_view program, qp::OpenMode need) {
  const std::string host_directory = qp::HostWorkingDirectory();
  const std::string looked_in = host_directory.empty() ? "the current directory" : host_directory;
  try {
    const std::string dos_directory = qp::CurrentDosDirectory();
    if (qp::EntryPresent("status.dat")) {
      const std::string why = qp::WhyFileRefused("status.dat", need);
      if (why.empty()) return std::nullopt;
      return std::string(program) + ": status.dat is there but " + why;
    }
    if (dos_directory.size() > 3) {
      if (const std::optional<std::string> above = BoardAbove(dos_directory)) {
        return std::string(program) + ": there is no status.dat in " + looked_in + ", but " + *above +
               " above it holds one: run it there, the board's home directory";
      }
    }
    return std::string(program) + ": there is no status.dat in " + looked_in + "; " + std::string(kWayOut);
  } catch (const qp::CurrentDirectoryError&) {
    return std::string(program) + ": " + looked_in +
           " lies on no drive of the drive map as DOS would see it; name the emulator's configuration in "
           "QUARNELL_DOSBOX_CONF (or its drives in QUARNELL_DRIVES) and " + std::string(kWayOut);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void ShowBoardNotFoundHint(std::string_view program, std::ostream& err, qp::OpenMode need) {
  if (std::optional<std::string> hint = BoardNotFoundHint(program, need)) err << *hint << "\n" << std::flush;
}

void ShowRunAsRoot(std::string_view program, std::ostream& err) {
  if (!qp::RunningAsRoot()) return;
  const uid_t owner = qp::HostDirectoryOwner(".");
  if (owner == static_cast<uid_t>(-1) || owner == 0) return;
  const std::string name = qp::UserName(owner);
  err << program << ": running as root in a directory that belongs to " << name
      << ": the files it creates are given to the owner and group of their directory; run it as " << name
      << " instead\n"
      << std::flush;
}

}  // namespace qc
