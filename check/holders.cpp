#include "check/holders.h"

#include <map>
#include <string>
#include <vector>

#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/lease.h"
#include "store/status.h"
#include "store/users.h"
#include "store/dayhistory.h"

namespace qk {
namespace {

// The files a night rewrites or replaces, as DOS names them, with their
// host paths; those that are not there are passed over.
std::map<std::string, std::string> NightFiles(const BoardDirectories& dirs) {
  std::vector<std::string> names = {qp::FullDosPath(qs::kStatusFile)};
  if (!dirs.gfiles.empty()) {
    for (const char* name : {qs::kUsersFile, qs::kHistoryFile, "user.log"}) names.push_back(dirs.gfiles + name);
  }
  if (!dirs.msgs.empty()) {
    for (const char* pattern : {"*.BRD", "*.MIX"}) {
      try {
        for (const qp::DirEntry& entry : qp::FindEntries(dirs.msgs + pattern, qp::kAttrAll)) {
          names.push_back(dirs.msgs + entry.name);
        }
      } catch (const qp::DosError&) {  // the bases' own item says why
      }
    }
  }
  std::map<std::string, std::string> files;  // host path -> DOS name
  for (const std::string& name : names) {
    try {
      files.emplace(qp::HostPath(name, qp::Lookup::kExisting, "open"), qp::FullDosPath(name));
    } catch (const qp::DosError&) {
    }
  }
  return files;
}

}  // namespace

std::optional<Item> CheckHolders(const BoardDirectories& dirs) {
  const std::map<std::string, std::string> files = NightFiles(dirs);
  std::vector<std::string> hosts;
  for (const auto& [host, dos] : files) hosts.push_back(host);
  const std::vector<qp::FileHolder> holders = qp::HoldersOf(hosts);
  std::vector<std::string> unguarded;
  std::string why;
  for (const auto& [host, dos] : files) {
    std::string reason;
    if (!qp::RunMayLease(host, reason)) {
      unguarded.push_back(dos);
      why = reason;
    }
  }
  if (holders.empty() && unguarded.empty()) return std::nullopt;
  Item item;
  item.kind = "nodes";
  item.name = "Programs in the board's files";
  std::string summary;
  for (const qp::FileHolder& holder : holders) {
    const std::string& dos = files.at(holder.host_path);
    if (!summary.empty()) summary += "; ";
    summary += dos + " open in " + holder.command + " (process " + std::to_string(holder.pid) + ")";
    item.Fact("open", std::to_string(holder.pid) + " " + holder.command + " " + dos);
  }
  if (holders.empty()) summary = "none open now";
  if (unguarded.empty()) {
    summary += "; the night can guard every file";
  } else {
    summary += "; the night cannot guard " + std::to_string(unguarded.size()) + " of " + std::to_string(files.size()) +
               " files (" + why + ")";
    for (const std::string& dos : unguarded) item.Fact("unguarded", dos);
  }
  item.Fact("holders", static_cast<int64_t>(holders.size()));
  item.summary = summary;
  return item;
}

}  // namespace qk
