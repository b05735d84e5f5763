#pragma once
// Internal to platform/: the layer's changes of names, each told to the name
// index (nameindex.h). The DOS operations make every call that makes, moves
// or removes a name through these, never straight through qp::host::, so
// that a name made by us is found by the next lookup and one removed by us
// is not; the host call wrappers know nothing of the index.
//
// Each makes its host call and then notes what it changed: a name that came
// or went, or, when the call failed (it may have done part of its work), its
// directory as uncertain, listed afresh on next use. errno is the call's.
// The index knows directories by the host paths that the DOS lookups give;
// a name given relative to the working directory (a program's own small
// files) lies in none that it holds.

#include <sys/types.h>

#include <string>

namespace qp::noted {

// host::Open; a name is noted only when the flags may create one (O_CREAT).
int Open(const std::string& path, int flags, mode_t mode = 0);
int Unlink(const std::string& path);
int Rmdir(const std::string& path);
int Mkdir(const std::string& path, mode_t mode);
int Link(const std::string& existing, const std::string& new_name);
int Rename(const std::string& from, const std::string& to);
// host::Waitpid: a child program may have changed any directory, so none is
// known from here on.
pid_t Waitpid(pid_t pid, int* status);

}  // namespace qp::noted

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
