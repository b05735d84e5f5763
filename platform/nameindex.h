#pragma once
// Internal to platform/: the host names of each directory the layer has
// looked into, by their DOS name (upper case), so that a lookup costs a hash
// probe instead of a listing of the directory.
//
// A directory is listed the first time a lookup needs it; from then on the
// layer's own creates, renames, erases and directories (its DOS operations
// make them through namechanges.h, which reports them) keep its entry true,
// and the directory's change time after each of them is noted. Nothing is
// kept between runs, so a change that another process made before the run is
// seen. A call that fails may or may not have changed the directory, so its
// directory is listed afresh on next use; so is everything after a child
// program ran.
//
// A name that is not in the entry is asked of the directory once more: when
// its change time is no longer the noted one, someone else has added or
// removed names meanwhile, and it is listed afresh. So a name that another
// process created during the run is found. A name found in the entry is
// trusted.
//
// A change time tells only as finely as the file system keeps it. Where it
// keeps whole seconds (an ext4 made with 128-byte inodes, FAT), a name that
// another process made in the same second as the listing leaves the time as
// noted. So before a name the entry does not hold is created, a directory
// whose noted time is not safely older than the moment its names were known
// (within two seconds, for FAT's) is listed afresh once: the name is then
// never created beside a second spelling of it.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/namechanges.h"

namespace qp::detail {

struct DirectoryNames {
  // Upper-cased name -> the host names that fold to it (more than one is the
  // collision that lookups refuse).
  std::unordered_map<std::string, std::vector<std::string>> by_dos_name;
  // The directory as it was when these names were true of it.
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
  // The file system's clock just before the names were known to be true.
  struct timespec known_at {};
};

// The names of a host directory, listed on first use. nullptr with errno set
// when the directory cannot be listed; a failed listing is not kept.
const DirectoryNames* NamesIn(const std::string& host_directory);

// The same, for a search of the whole directory: listed afresh when it has
// changed since.
const DirectoryNames* CurrentNamesIn(const std::string& host_directory);

// The host names in `host_directory` that fold to `upper_name`: nullptr when
// there is none, also after the directory was listed afresh because it had
// changed. With `to_create` (the name is about to be made when it is not
// there), a miss in a directory whose time stamps cannot tell is confirmed
// by a fresh listing. When the directory cannot be listed: nullptr,
// `listing_failed` set and errno the host's reason.
const std::vector<std::string>* HostNamesFor(const std::string& host_directory, const std::string& upper_name,
                                             bool& listing_failed, bool to_create = false);

}  // namespace qp::detail
