#pragma once
// The small files a program keeps for itself in its working directory (a
// lock, its state, a journal, the answers it writes), by host name: read
// without following a link, replaced through a temporary name, locked. Each
// reports failure as the host does (false or -1, errno set), for a caller
// that words the host's error for its log; "not there" is ENOENT or ENOTDIR.

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace qp {

// Writes `text` under `name` through `temporary`, flushed before the
// rename. False with errno set on failure (the temporary is removed).
bool ReplaceOwnFile(const std::string& name, const std::string& temporary, const std::string& text);

enum class OwnRead {
  kRead,        // `bytes` holds at most limit + 1 bytes of the file
  kNotThere,
  kOpenFailed,  // errno set
  kReadFailed,  // errno set; `bytes` holds what was read
};
// Reads at most `limit` + 1 bytes of a file (never through a link, never
// waiting on a pipe); `opened` gets the fstat of what was opened.
OwnRead ReadOwnFile(const std::string& name, size_t limit, std::string& bytes, struct stat* opened = nullptr);

// Opens (creating) and locks a lock file of ours: the descriptor that holds
// the lock, or -1 with errno set (EWOULDBLOCK: another holds it; EACCES:
// what stands under the name is not a plain file).
int LockOwnFile(const std::string& name);

// A file for reading and writing that has no name (made under `name`, which
// is removed at once): nothing of it is left behind. -1 with errno set.
int OpenUnnamedFile(const std::string& name);
// The whole of an open file from its start, keeping its last `keep_last`
// bytes at most. False with errno set when it cannot be read.
bool ReadFromStart(int fd, size_t keep_last, std::string& text);

// Closes a descriptor of this module or of the watcher (platform/watcher.h).
void CloseOwnFile(int fd);

}  // namespace qp
