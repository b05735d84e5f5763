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
// The user whose rights the program runs with.
uid_t EffectiveUser();

// The owner of an existing host directory, or -1 when it cannot be asked.
uid_t HostDirectoryOwner(const std::string& host_path);

// The owner, group and permission bits of an existing entry, looked up as
// DOS would (errors 2, 3 as DosError; one that cannot be asked is error 5).
struct EntryOwner {
  uid_t uid = 0;
  gid_t gid = 0;
  unsigned mode = 0;  // st_mode
  bool directory = false;
};
EntryOwner OwnerOf(std::string_view dos_path);

// Whether `user` may write an entry of that owner, group and mode by its
// permission bits, as the host decides for anyone but root: the owner's bit
// for its owner, the group's for a member of its group, the others' bit for
// the rest. The owner's own write bit is the DOS read-only attribute, which
// refuses everyone alike; it is not asked here.
bool PermitsWriting(const EntryOwner& entry, uid_t user);

}  // namespace qp
