#pragma once
// Host files outside the board (a page that a web server serves), replaced
// whole through the same seam as the DOS files.

#include <functional>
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

namespace detail {

// The crash-safe core of every whole-file replacement, a board file's
// (ReplacementFile) and a host file's (ReplaceHostFile): the temporary file
// `temp_host`, open as `fd` and fully written beside its target, is flushed
// to the disk; `prepare` gives it what it needs to take the target's place
// (the old file's mode and owner) and answers the target's host path; the
// file is closed, renamed over the target, and the directory is flushed.
// A crash at any point leaves the old file (or none) under the target's
// name, or the new one whole, and at most the temporary file beside it.
//
// `fd` is closed in every case. A failure up to the rename removes the
// temporary file and then calls `fail` (or lets an exception of `prepare`
// go on), which must throw. A failure of the directory's flush comes after
// the rename: the new file stands, and `fail` says so to the caller.
enum class ReplacementStep { kFlush, kClose, kRename, kFlushDirectory };
using ReplacementFailure = std::function<void(ReplacementStep step, const std::string& path, int error_number)>;
void CommitReplacement(int fd, const std::string& temp_host, const std::function<std::string(int fd)>& prepare,
                       const ReplacementFailure& fail);

// fsync of a host directory: 0, or the errno of its open or flush.
// A flush that reports EINVAL is the file system saying it cannot flush a
// directory (some network and FUSE file systems): a rename there is as
// durable as the file system makes it, and it is no failure.
int FlushHostDirectory(const std::string& directory);

}  // namespace detail

}  // namespace qp
