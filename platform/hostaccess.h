#pragma once
// Who may use a file, as the host decides it, in words for the sysop: the
// DOS layer answers every refusal with "access denied", which cannot tell a
// file of another user from a read-only mount; these say which it was and
// what to do about it.

#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/dosfile.h"

namespace qp {

// Why this program cannot open an existing file as `need` asks, asked of the
// host: "cannot be written: permission denied (it belongs to sysop; run as
// sysop)", "cannot be written: read-only file system (...)", "cannot be
// read: ...". Empty when nothing stands in the way. Lookup failures (2, 3)
// unwind as DosError.
std::string WhyFileRefused(std::string_view dos_path, OpenMode need);

// The name of a user or a group, or its number when the host has no name for it.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

// Whether the program runs with root's rights (effective user 0).
bool RunningAsRoot();

// The owner of an existing host directory, or -1 when it cannot be asked.
uid_t HostDirectoryOwner(const std::string& host_path);

}  // namespace qp
