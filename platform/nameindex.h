#pragma once
// Internal to platform/: the host names of each directory the layer has
// looked into, by their DOS name (upper case), so that a lookup costs a hash
// probe instead of a listing of the directory.
//
// A directory is listed the first time a lookup needs it; from then on the
// layer's own creates, renames, erases and directories (the host call
// wrappers report them) keep its entry true, and the directory's change time
// after each of them is noted. Nothing is kept between runs, so a change that
// another process made before the run is seen. A call that fails may or may
// not have changed the directory, so its directory is listed afresh on next
// use; so is everything after a child program ran.
//
// A name that is not in the entry is asked of the directory once more: when
// its change time is no longer the noted one, someone else has added or
// removed names meanwhile, and it is listed afresh. So a name that another
// process created during the run is found, and never created a second time
// under another spelling. A name found in the entry is trusted.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace qp::detail {

struct DirectoryNames {
  // Upper-cased name -> the host names that fold to it (more than one is the
  // collision that lookups refuse).
  std::unordered_map<std::string, std::vector<std::string>> by_dos_name;
  // The directory as it was when these names were true of it.
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
};

// The names of a host directory, listed on first use. nullptr with errno set
// when the directory cannot be listed; a failed listing is not kept.
const DirectoryNames* NamesIn(const std::string& host_directory);

// The same, for a search of the whole directory: listed afresh when it has
// changed since.
const DirectoryNames* CurrentNamesIn(const std::string& host_directory);

// The host names in `host_directory` that fold to `upper_name`: nullptr when
// there is none, also after the directory was listed afresh because it had
// changed. When the directory cannot be listed: nullptr, `listing_failed`
// set and errno the host's reason.
const std::vector<std::string>* HostNamesFor(const std::string& host_directory, const std::string& upper_name,
                                             bool& listing_failed);

// Bookkeeping of the host call wrappers, by host path ("/srv/bbs/GFILES/X").
void NoteCreated(const std::string& host_path);
void NoteRemoved(const std::string& host_path);
void NoteRenamed(const std::string& from_host_path, const std::string& to_host_path);
// A changing call failed: what it did is unknown, so its directory (and,
// should the path be a directory, everything below it) is forgotten.
void NoteUncertain(const std::string& host_path);
// Forgets every directory.
void ForgetAllNames();

}  // namespace qp::detail
