#include "platform/hostaccess.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/doserror.h"
#include "platform/dospath_internal.h"
#include "platform/drives.h"
#include "platform/hostcalls.h"

namespace qp {
namespace {

// The host's words for an errno, in the host's own English whatever the
// locale, so that a cron mail reads the same everywhere.
std::string WordsOf(int error_number) {
  switch (error_number) {
    case EACCES:
      return "permission denied";
    case EPERM:
      return "operation not permitted";
    case EROFS:
      return "read-only file system";
    case EISDIR:
      return "it is a directory";
    case ETXTBSY:
      return "text file busy";
    case EIO:
      return "input/output error";
    default: {
      std::string words = std::strerror(error_number);
      if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = static_cast<char>(words[0] - 'A' + 'a');
      return words;
    }
  }
}

int AttributeFlagsOf(const std::string& host_path) {
  const int fd = host::Open(host_path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return 0;
  int flags = 0;
  if (host::GetAttributeFlags(fd, &flags) != 0) flags = 0;
  host::Close(fd);
  return flags;
}

// errno of opening the file with these flags; 0 when it opens.
int OpenFailure(const std::string& host_path, int flags) {
  const int fd = host::Open(host_path, flags | O_NONBLOCK);
  if (fd < 0) return errno;
  host::Close(fd);
  return 0;
}

// What to do about a refusal of the file's permissions.
std::string PermissionAdvice(const struct stat& status, const std::string& name, bool writing) {
  const uid_t me = geteuid();
  if (status.st_uid != me && me != 0) {
    const std::string owner = UserName(status.st_uid);
    return "it belongs to " + owner + "; run as " + owner;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return std::string("its mode ") + mode + " keeps its owner from " + (writing ? "writing" : "reading") +
         " it; chmod u+rw " + name;
}

}  // namespace

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return "group " + std::to_string(gid);
}

bool RunningAsRoot() { return geteuid() == 0; }

uid_t EffectiveUser() { return geteuid(); }

uid_t HostDirectoryOwner(const std::string& host_path) {
  struct stat status {};
  if (host::Stat(host_path, &status) != 0 || !S_ISDIR(status.st_mode)) return static_cast<uid_t>(-1);
  return status.st_uid;
}

std::string WhyFileRefused(std::string_view dos_path, OpenMode need) {
  const detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kExisting, "open");
  const std::string name = target.host_path.substr(target.host_path.rfind('/') + 1);
  struct stat status {};
  if (host::Stat(target.host_path, &status) != 0) return "cannot be read: " + WordsOf(errno);
  if (!S_ISREG(status.st_mode)) return "cannot be read: it is " + KindOfEntry(status.st_mode) + ", not a file";
  const int read_failure = OpenFailure(target.host_path, O_RDONLY);
  if (read_failure != 0) {
    if (read_failure == EACCES) {
      return "cannot be read: permission denied (" + PermissionAdvice(status, name, false) + ")";
    }
    return "cannot be read: " + WordsOf(read_failure);
  }
  if (need == OpenMode::kRead) return {};
  if (target.drive != nullptr && target.drive->read_only) {
    return std::string("cannot be written: drive ") + target.drive->letter +
           ": is mounted read-only by the emulator (" + target.drive->origin + "), so the board cannot write there";
  }
  const int write_failure = OpenFailure(target.host_path, need == OpenMode::kWrite ? O_WRONLY : O_RDWR);
  if (write_failure == EROFS) {
    return std::string("cannot be written: read-only file system ") + kReadOnlyFileSystemAdvice;
  }
  // The DOS read-only attribute: refused also where the host would let root write.
  if ((status.st_mode & S_IWUSR) == 0) {
    return "cannot be written: it is read-only (its owner write bit, the DOS read-only attribute, is clear; "
           "chmod u+w " + name + ")";
  }
  if (write_failure == 0) return {};
  if (write_failure == EPERM) {
    const int flags = AttributeFlagsOf(target.host_path);
    if ((flags & FS_IMMUTABLE_FL) != 0) return "cannot be written: it is immutable (chattr -i " + name + ")";
    if ((flags & FS_APPEND_FL) != 0) return "cannot be written: it is append-only (chattr -a " + name + ")";
  }
  if (write_failure == EACCES) {
    return "cannot be written: permission denied (" + PermissionAdvice(status, name, true) + ")";
  }
  return "cannot be written: " + WordsOf(write_failure);
}

EntryOwner OwnerOf(std::string_view dos_path) {
  const detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kExisting, "attributes");
  struct stat status {};
  if (host::Stat(target.host_path, &status) != 0) ThrowDos(DosCodeFromErrno(errno), "attributes", target.dos_name);
  return {status.st_uid, status.st_gid, static_cast<unsigned>(status.st_mode), S_ISDIR(status.st_mode)};
}

bool PermitsWriting(const EntryOwner& entry, uid_t user) {
  if (entry.uid == user) return true;
  if ((entry.mode & S_IWGRP) != 0) {
    const struct passwd* account = getpwuid(user);
    if (account != nullptr) {
      int count = 64;
      std::vector<gid_t> groups(static_cast<size_t>(count));
      if (getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count);
      }
      groups.resize(static_cast<size_t>(count));
      for (gid_t group : groups) {
        if (group == entry.gid) return true;
      }
    }
  }
  return (entry.mode & S_IWOTH) != 0;
}

}  // namespace qp
