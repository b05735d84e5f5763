#pragma once
// What stands under a name, and the changes a program makes to its own
// entries (the kept nights, an undo's put-back, the installer's take-back):
// looked at without following a link, linked, renamed and removed through
// the host-call wrappers, every failure a DosError through DosCodeFromErrno.
// "Not there" has one meaning everywhere: the name is missing, or a
// directory on the way to it is. Any other failure of a look is an error.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

enum class EntryKind {
  kNothing,    // not there (the name, or a directory on the way, is missing)
  kFile,       // a regular file
  kDirectory,
  kLink,       // a symbolic link, not followed
  kOther,      // a named pipe, a device, a socket
};

struct Entry {
  EntryKind kind = EntryKind::kNothing;
  struct stat status {};  // lstat of the entry, when there
  bool there() const { return kind != EntryKind::kNothing; }
  bool file() const { return kind == EntryKind::kFile; }
  bool directory() const { return kind == EntryKind::kDirectory; }
};

// What stands at a host path, never following a link. A failure other than
// "not there" is DosError(code, "operation label").
Entry LookAtHostEntry(const std::string& host_path, const std::string& operation, std::string_view label);
// The same by DOS name (label: its full DOS path). A DOS name that cannot be
// looked up for another reason (5: two host names for one DOS name) unwinds.
Entry LookAtEntry(std::string_view dos_path, const std::string& operation);
// The same, following a link: what a path names in the end (a unit file, a
// directory given by the sysop).
Entry LookThroughHostPath(const std::string& host_path, const std::string& operation, std::string_view label);

// A second name for a file (host paths, neither followed). False when the
// file system will not give one (another file system, no hard links, as many
// links as the file may have); DosError(code, "operation label") otherwise.
bool LinkHostEntry(const std::string& from_host, const std::string& to_host, const std::string& operation,
                   std::string_view label);
// rename of host paths; DosError(code, "operation label") on failure.
void RenameHostEntry(const std::string& from_host, const std::string& to_host, const std::string& operation,
                     std::string_view label);
// Removes one name of ours (unlink, never what a link points to): true when
// it was removed, false when it was not there; DosError otherwise.
bool UnlinkHostEntry(const std::string& host_path, const std::string& operation, std::string_view label);

// Removes one of our own directories and the files in it: only a directory
// (a link under its name would lead the removal elsewhere: 5). Errors name
// the directory, or the file in it that could not be removed ("erase").
void RemoveOwnDirectory(std::string_view dos_directory);
// Removes an empty directory of ours. False when it stays because something
// is in it or it is a mount point; DosError("erase") on any other failure.
bool RemoveDirectoryIfEmpty(std::string_view dos_directory);

// Cuts a file of ours (host path, never followed) back to `size` bytes and
// gives it the modification time `mtime_ns`. DosError: "open", "write" or
// "close" of `label`.
void CutBackHostFile(const std::string& host_path, uint64_t size, int64_t mtime_ns, std::string_view label);
// Gives a file (host path, not followed) the permission bits, and where they
// differ the owner and group, it had. Best effort: a file that cannot be
// opened or changed is left as it is (only root may give a file away).
void RestoreModeAndOwner(const std::string& host_path, mode_t mode, uid_t owner, gid_t group);

// Whether a host path is a program this user may run: a regular file (links
// followed) with the execute right.
bool IsRunnableProgram(const std::string& host_path);
// The host's current directory, or "" when it cannot be told.
std::string HostWorkingDirectory();
// The names in a host directory (without "." and ".."); false with errno
// set when it cannot be read.
bool ListHostDirectory(const std::string& host_path, std::vector<std::string>& names);
// The clock that stamps files, in seconds and nanoseconds since the epoch
// (never a clock faked for the program).
int64_t FileStampSeconds();
int64_t FileStampMilliseconds();

}  // namespace qp
