#include "check/writecheck.h"

#include <set>
#include <string>
#include <vector>

#include "check/filefindings.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/hostaccess.h"

namespace qk {
namespace {

constexpr uint8_t kFiles = qp::kAttrReadOnly | qp::kAttrHidden | qp::kAttrSystem | qp::kAttrArchive;

struct Writer {
  uid_t uid = 0;
  std::string name;
  bool by_root = false;  // root runs the check: the writer is the home directory's owner
  std::string home_owner;  // another user's home directory: its owner, who may be the board's user
};

// The entry, when the writer may not write it (or, for a directory, make
// and remove names in it).
void CheckEntry(const std::string& dos_path, const Writer& writer, Item& item, size_t& looked_at) {
  qp::EntryOwner owner;
  try {
    owner = qp::OwnerOf(dos_path);
  } catch (const qp::DosError&) {
    return;  // a missing directory or file is the other checks' finding
  }
  ++looked_at;
  if (qp::PermitsWriting(owner, writer.uid)) return;
  const bool directory = owner.directory;
  const std::string who =
      writer.name + (writer.by_root ? ", who owns the board's home directory," : ", who runs this check,");
  std::string text = (directory ? "is a directory of " : "belongs to ") + qp::UserName(owner.uid) + " (group " +
                     qp::GroupName(owner.gid) + ") that " + who + " cannot write" + (directory ? " in" : "") +
                     "; the board and duskwork, run as " + writer.name + ", stop at it: give it to " + writer.name +
                     " (chown)";
  // Checked from the wrong account, the way out is that account's owner,
  // not a board given away to it.
  if (!writer.home_owner.empty()) text += ", or run them as " + writer.home_owner + ", who owns the board's home directory";
  item.Problem(DosNameOf(dos_path), -1, std::move(text));
}

}  // namespace

Item CheckBoardUserCanWrite(const std::optional<qs::StatusRecord>& status) {
  Item item;
  item.kind = "access";
  Writer writer;
  if (qp::RunningAsRoot()) {
    writer.uid = qp::HostDirectoryOwner(".");
    writer.by_root = true;
  } else {
    writer.uid = qp::EffectiveUser();
    const uid_t home_owner = qp::HostDirectoryOwner(".");
    if (home_owner != static_cast<uid_t>(-1) && home_owner != writer.uid) writer.home_owner = qp::UserName(home_owner);
  }
  writer.name = qp::UserName(writer.uid);
  item.name = "files writable by " + writer.name;
  item.Fact("user", writer.name);
  size_t looked_at = 0;
  // Root owning the home directory runs the board as root: nothing to compare.
  if (writer.by_root && writer.uid == 0) {
    item.summary = "not asked: root owns the home directory";
    return item;
  }
  CheckEntry(".", writer, item, looked_at);
  CheckEntry(qs::kStatusFile, writer, item, looked_at);
  if (status) {
    std::set<std::string> seen;
    for (const std::string& directory : {status->GfilesPath.str(), status->TrapPath.str(), status->MsgsPath.str()}) {
      if (directory.empty() || !seen.insert(qp::FullDosPath(directory)).second) continue;
      CheckEntry(directory, writer, item, looked_at);
      std::vector<qp::DirEntry> entries;
      try {
        entries = qp::FindEntries(directory + "*.*", kFiles);
      } catch (const qp::DosError&) {
        continue;  // a directory that cannot be listed is the other checks' finding
      }
      for (const qp::DirEntry& entry : entries) CheckEntry(directory + entry.name, writer, item, looked_at);
    }
  }
  item.Fact("entries", static_cast<int64_t>(looked_at));
  item.summary = std::to_string(looked_at) + " files and directories looked at";
  return item;
}

}  // namespace qk
