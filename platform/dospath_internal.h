#pragma once
// Internal to platform/: dospath's own pieces of path handling (the
// expansion of a DOS path and its lookup on the host), which the file,
// search and access modules share. The name index below them does not
// include it.

#include <string>
#include <string_view>
#include <vector>

#include "platform/dospath.h"

namespace qp::detail {

// A host directory and a name in it; the root is "/", not "//".
inline std::string JoinHost(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// A DOS path after expansion: the drive and the components from its root,
// "." and ".." resolved. Components keep the caller's spelling (a new name is
// created as spelled); those taken from the current directory are upper case.
struct DosPathParts {
  char drive = 'C';
  std::vector<std::string> components;
  std::string FullName() const;  // "C:\BBS\GFILES", "C:\" at the root
};
DosPathParts ExpandDosPath(std::string_view dos_path);

struct HostLookupResult {
  std::string dos_name;   // full DOS name, upper case
  std::string host_path;  // existing host entry, or the new name as spelled
  bool exists = false;
  const Drive* drive = nullptr;  // the drive it lies on (owned by the active map)
};
HostLookupResult LookUpHost(std::string_view dos_path, Lookup lookup, const std::string& operation);

}  // namespace qp::detail
