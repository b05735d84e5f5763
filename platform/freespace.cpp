#include "platform/freespace.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/drives.h"
#include "platform/hostcalls.h"
#include "platform/seam.h"

namespace qp {
namespace {

int32_t SaturatedKilobytes(uint64_t bytes) {
  uint64_t kilobytes = bytes / 1024;
  return kilobytes > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(kilobytes);
}

// Free kilobytes of the file system holding a host path; `place` names it
// in an error.
int32_t HostFreeKilobytes(const std::string& host_path, const std::string& place) {
  if (std::optional<int64_t> planned = seam::detail::FreeBytesOverride()) {
    return SaturatedKilobytes(static_cast<uint64_t>(*planned));
  }
  struct statvfs info {};
  if (host::Statvfs(host_path, &info) != 0) ThrowDos(DosCodeFromErrno(errno), "free space", place);
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(info.f_bavail), static_cast<uint64_t>(info.f_frsize), &bytes)) {
    return INT32_MAX;
  }
  return SaturatedKilobytes(bytes);
}

}  // namespace

int32_t DiskFreeKilobytes(int drive_number) {
  if (drive_number < 1 || drive_number > 26) return 0;
  const Drive* drive = ActiveDrives().Find(static_cast<char>('A' + drive_number - 1));
  if (drive == nullptr) return 0;
  return HostFreeKilobytes(drive->host_root, std::string(1, drive->letter) + ":\\");
}

int32_t DirectoryFreeKilobytes(std::string_view dos_directory) {
  const std::string host_directory = HostPath(dos_directory, Lookup::kExisting, "free space");
  return HostFreeKilobytes(host_directory, std::string(dos_directory));
}

}  // namespace qp
