#pragma once
// Host files outside the board (a page that a web server serves), replaced
// whole through the same seam as the DOS files.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qp {

// A host file could not be replaced: what was being done, on which path,
// and the host's reason, "cannot flush /srv/www/.index.html.Ab12Cd: ...".
class HostFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the host file `host_path` with `bytes` whole: a reader sees the
// old file or the new one, never a part, and a link at the path is replaced,
// not written through. Anything but a file, a link to a file, or nothing at
// the path (a device, a named pipe, a directory) is refused, and stays as it
// is. The new file has mode 0666 less the umask, as a shell's redirection
// would make it; with `new_file_mode`, it keeps the mode of the file it
// replaces (and its group, and under root its owner, as far as the host
// allows) and a file new at the path gets that mode, whatever the umask.
// `label` names the file in the message of a failed rename ("the page").
// Throws HostFileError.
void ReplaceHostFile(const std::string& host_path, std::string_view bytes, std::string_view label,
                     std::optional<unsigned> new_file_mode = std::nullopt);

}  // namespace qp
