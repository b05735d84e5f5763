#pragma once
// Internal to platform/: how the host call wrappers tell the name index
// (nameindex.h) of the names that their changes made, moved or removed, by
// host path ("/srv/bbs/GFILES/X"). The wrappers know nothing else of it.

#include <string>

namespace qp::detail {

void NoteCreated(const std::string& host_path);
void NoteRemoved(const std::string& host_path);
void NoteRenamed(const std::string& from_host_path, const std::string& to_host_path);
// A changing call failed: what it did is unknown, so its directory (and,
// should the path be a directory, everything below it) is forgotten.
void NoteUncertain(const std::string& host_path);
// Forgets every directory (a child program may have changed any of them).
void ForgetAllNames();

}  // namespace qp::detail
