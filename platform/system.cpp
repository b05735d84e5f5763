#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/drives.h"
#include "platform/hostcalls.h"

namespace qp {
namespace {

int32_t SaturatedKilobytes(uint64_t bytes) {
  uint64_t kilobytes = bytes / 1024;
  return kilobytes > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(kilobytes);
}

std::vector<std::string> SplitOnBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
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

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm result{};
  localtime_r(&now, &result);
  return result;
}

int RunProgram(const std::string& host_program, const std::string& command_line) {
  std::vector<std::string> words = SplitOnBlanks(command_line);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(host_program.c_str()));
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec) without a byte.
  int report[2];
  if (host::Pipe(report) != 0) return -1;
  std::fflush(nullptr);
  pid_t child = host::Fork();
  if (child < 0) {
    host::Close(report[0]);
    host::Close(report[1]);
    return -1;
  }
  if (child == 0) {
    ::execv(host_program.c_str(), argv.data());
    int failure = errno;
    ssize_t ignored = ::write(report[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  host::Close(report[1]);
  int exec_failure = 0;
  ssize_t got;
  do {
    got = host::Read(report[0], &exec_failure, sizeof exec_failure);
  } while (got < 0 && errno == EINTR);
  host::Close(report[0]);
  int status = 0;
  pid_t waited;
  do {
    waited = host::Waitpid(child, &status);
  } while (waited < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof exec_failure) || waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace qp
