#include "platform/hostcalls.h"

#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>

#include "platform/seam.h"

namespace qp::host {

void TakeStandardDescriptors() {
  const int failure = errno;
  for (;;) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) break;
    if (null_fd > 2) {
      ::close(null_fd);
      break;
    }
  }
  errno = failure;
}

namespace {

// Asks the seam; on a planned failure sets errno and returns true.
bool Refused(const char* name) {
  int error_number = seam::Enter(name);
  if (error_number == 0) return false;
  errno = error_number;
  return true;
}

// A descriptor that still comes back as 0, 1 or 2 (the run was started
// with one closed, and the program has not called TakeStandardDescriptors,
// or something closed one since) is moved up, and /dev/null takes its
// place. Returns the descriptor to use, or -1 with errno set.
int AboveTheStandardDescriptors(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int failure = errno;
  ::close(fd);
  TakeStandardDescriptors();
  errno = failure;
  return moved;
}


// The table of the layer's system calls (platform/seam.h): each wrapper
// below asks the plan, then calls through its entry.

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealFcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int RealGetFlags(int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }
// Opened as opendir opens, but kept off the standard descriptors too: a
// listing held open on descriptor 1 would turn every report line into an
// error.
DIR* RealOpendir(const char* path) {
  const int fd = AboveTheStandardDescriptors(::open(path, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int failure = errno;
    ::close(fd);
    errno = failure;
  }
  return dir;
}
int RealSyncFileRange(int fd, off_t offset, off_t length, unsigned int flags) {
  return ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), flags);
}
// posix_fadvise and getpwuid_r return their error number: here -1 with
// errno set, as the table's entries fail.
int RealFadvise(int fd, off_t offset, off_t length, int advice) {
  const int error_number = ::posix_fadvise(fd, offset, length, advice);
  if (error_number == 0) return 0;
  errno = error_number;
  return -1;
}
int RealGetpwuid(uid_t user, struct passwd* entry, char* buffer, size_t size, struct passwd** found) {
  const int error_number = ::getpwuid_r(user, entry, buffer, size, found);
  if (error_number == 0) return 0;
  errno = error_number;
  return -1;
}
// Asked of the kernel itself: a clock faked for the program (libfaketime)
// must not move it.
int RealFileClock(struct timespec* now) {
  return static_cast<int>(::syscall(SYS_clock_gettime, CLOCK_REALTIME_COARSE, now));
}
pid_t RealWaitpid(pid_t pid, int* status) { return ::waitpid(pid, status, 0); }
int RealPipe(int* fds) { return ::pipe2(fds, O_CLOEXEC); }

using seam::ListedCall;
using seam::SystemCall;

constinit SystemCall<int(const char*, int, mode_t)> sys_open{"open", RealOpen};
constinit SystemCall<ssize_t(int, void*, size_t)> sys_read{"read", ::read};
constinit SystemCall<ssize_t(int, const void*, size_t)> sys_write{"write", ::write};
constinit SystemCall<off_t(int, off_t, int)> sys_lseek{"lseek", ::lseek};
constinit SystemCall<int(int, struct stat*)> sys_fstat{"fstat", ::fstat};
constinit SystemCall<int(const char*, struct stat*)> sys_stat{"stat", ::stat};
constinit SystemCall<int(const char*, struct stat*)> sys_lstat{"lstat", ::lstat};
constinit SystemCall<int(int)> sys_close{"close", ::close};
constinit SystemCall<int(int)> sys_fsync{"fsync", ::fsync};
constinit SystemCall<int(int, off_t)> sys_ftruncate{"ftruncate", ::ftruncate};
constinit SystemCall<int(const char*)> sys_unlink{"unlink", ::unlink};
constinit SystemCall<int(const char*, const char*)> sys_rename{"rename", ::rename};
constinit SystemCall<int(const char*, mode_t)> sys_mkdir{"mkdir", ::mkdir};
constinit SystemCall<int(const char*)> sys_rmdir{"rmdir", ::rmdir};
constinit SystemCall<int(const char*, const char*)> sys_link{"link", ::link};
constinit SystemCall<int(int, mode_t)> sys_fchmod{"fchmod", ::fchmod};
constinit SystemCall<int(int, uid_t, gid_t)> sys_fchown{"fchown", ::fchown};
constinit SystemCall<int(int, const struct timespec*)> sys_futimens{"futimens", ::futimens};
constinit SystemCall<int(int, int, int)> sys_fcntl{"fcntl", RealFcntl};
constinit SystemCall<int(int, int*)> sys_ioctl{"ioctl", RealGetFlags};
constinit SystemCall<int(const char*, struct statvfs*)> sys_statvfs{"statvfs", ::statvfs};
constinit SystemCall<int(const char*, int)> sys_access{"access", ::access};
constinit SystemCall<int(int, off_t, off_t, unsigned int)> sys_sync_file_range{"sync_file_range", RealSyncFileRange};
constinit SystemCall<int(int, off_t, off_t, int)> sys_fadvise{"fadvise", RealFadvise};
constinit SystemCall<char*(char*, size_t)> sys_getcwd{"getcwd", ::getcwd};
constinit SystemCall<char*(const char*, char*)> sys_realpath{"realpath", ::realpath};
constinit SystemCall<DIR*(const char*)> sys_opendir{"opendir", RealOpendir};
constinit SystemCall<struct dirent*(DIR*)> sys_readdir{"readdir", ::readdir};
constinit SystemCall<int(DIR*)> sys_closedir{"closedir", ::closedir};
constinit SystemCall<int(int*)> sys_pipe{"pipe", RealPipe};
constinit SystemCall<pid_t()> sys_fork{"fork", ::fork};
constinit SystemCall<pid_t(pid_t, int*)> sys_waitpid{"waitpid", RealWaitpid};
constinit SystemCall<int(int, int)> sys_flock{"flock", ::flock};
constinit SystemCall<uid_t()> sys_geteuid{"geteuid", ::geteuid};
constinit SystemCall<int(uid_t, struct passwd*, char*, size_t, struct passwd**)> sys_getpwuid{"getpwuid",
                                                                                             RealGetpwuid};
constinit SystemCall<int(struct timespec*)> sys_file_clock{"file_clock", RealFileClock};

const ListedCall kListed[] = {
    ListedCall(sys_open),      ListedCall(sys_read),      ListedCall(sys_write),     ListedCall(sys_lseek),
    ListedCall(sys_fstat),     ListedCall(sys_stat),      ListedCall(sys_lstat),     ListedCall(sys_close),
    ListedCall(sys_fsync),     ListedCall(sys_ftruncate), ListedCall(sys_unlink),    ListedCall(sys_rename),
    ListedCall(sys_mkdir),     ListedCall(sys_rmdir),     ListedCall(sys_link),      ListedCall(sys_fchmod),
    ListedCall(sys_fchown),    ListedCall(sys_futimens),  ListedCall(sys_fcntl),     ListedCall(sys_ioctl),
    ListedCall(sys_statvfs),   ListedCall(sys_access),    ListedCall(sys_sync_file_range),
    ListedCall(sys_fadvise),   ListedCall(sys_getcwd),    ListedCall(sys_realpath),  ListedCall(sys_opendir),
    ListedCall(sys_readdir),   ListedCall(sys_closedir),  ListedCall(sys_pipe),      ListedCall(sys_fork),
    ListedCall(sys_waitpid),   ListedCall(sys_flock),     ListedCall(sys_geteuid),   ListedCall(sys_getpwuid),
    ListedCall(sys_file_clock),
};

}  // namespace

int Open(const std::string& path, int flags, mode_t mode) {
  if (Refused("open")) return -1;
  return AboveTheStandardDescriptors(sys_open(path.c_str(), flags | O_CLOEXEC, mode));
}

ssize_t Read(int fd, void* buffer, size_t n) {
  if (Refused("read")) return -1;
  return sys_read(fd, buffer, n);
}

ssize_t Write(int fd, const void* buffer, size_t n) {
  if (Refused("write")) return -1;
  if (seam::detail::TakeShortWrite() && n > 1) n /= 2;
  return sys_write(fd, buffer, n);
}

off_t Lseek(int fd, off_t offset, int whence) {
  if (Refused("lseek")) return -1;
  return sys_lseek(fd, offset, whence);
}

int Fstat(int fd, struct stat* result) {
  if (Refused("fstat")) return -1;
  return sys_fstat(fd, result);
}

int Stat(const std::string& path, struct stat* result) {
  if (Refused("stat")) return -1;
  return sys_stat(path.c_str(), result);
}

int Lstat(const std::string& path, struct stat* result) {
  if (Refused("lstat")) return -1;
  return sys_lstat(path.c_str(), result);
}

int Close(int fd) {
  int error_number = seam::Enter("close");
  int result = sys_close(fd);
  if (error_number == 0) return result;
  errno = error_number;
  return -1;
}

int Fsync(int fd) {
  if (Refused("fsync")) return -1;
  return sys_fsync(fd);
}

int Ftruncate(int fd, off_t size) {
  if (Refused("ftruncate")) return -1;
  return sys_ftruncate(fd, size);
}

int Unlink(const std::string& path) {
  if (Refused("unlink")) return -1;
  return sys_unlink(path.c_str());
}

int Rename(const std::string& from, const std::string& to) {
  if (Refused("rename")) return -1;
  return sys_rename(from.c_str(), to.c_str());
}

int Mkdir(const std::string& path, mode_t mode) {
  if (Refused("mkdir")) return -1;
  return sys_mkdir(path.c_str(), mode);
}

int Link(const std::string& existing, const std::string& new_name) {
  if (Refused("link")) return -1;
  return sys_link(existing.c_str(), new_name.c_str());
}

int Rmdir(const std::string& path) {
  if (Refused("rmdir")) return -1;
  return sys_rmdir(path.c_str());
}

int Fchmod(int fd, mode_t mode) {
  if (Refused("fchmod")) return -1;
  return sys_fchmod(fd, mode);
}

int Fchown(int fd, uid_t owner, gid_t group) {
  if (Refused("fchown")) return -1;
  return sys_fchown(fd, owner, group);
}

int Futimens(int fd, const struct timespec times[2]) {
  if (Refused("futimens")) return -1;
  return sys_futimens(fd, times);
}

int Fcntl(int fd, int command, int argument) {
  if (Refused("fcntl")) return -1;
  return sys_fcntl(fd, command, argument);
}

int GetAttributeFlags(int fd, int* flags) {
  if (Refused("ioctl")) return -1;
  return sys_ioctl(fd, flags);
}

int Statvfs(const std::string& path, struct statvfs* result) {
  if (Refused("statvfs")) return -1;
  return sys_statvfs(path.c_str(), result);
}

std::string Getcwd() {
  if (Refused("getcwd")) return {};
  std::string buffer(PATH_MAX, '\0');
  if (sys_getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  buffer.resize(buffer.find('\0'));
  return buffer;
}

std::string Realpath(const std::string& path) {
  if (Refused("realpath")) return {};
  char* resolved = sys_realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

DIR* Opendir(const std::string& path) {
  if (Refused("opendir")) return nullptr;
  return sys_opendir(path.c_str());
}

struct dirent* Readdir(DIR* dir) {
  if (Refused("readdir")) return nullptr;
  errno = 0;
  return sys_readdir(dir);
}

int Closedir(DIR* dir) {
  int error_number = seam::Enter("closedir");
  int result = sys_closedir(dir);
  if (error_number == 0) return result;
  errno = error_number;
  return -1;
}

int Pipe(int fds[2]) {
  if (Refused("pipe")) return -1;
  if (sys_pipe(fds) != 0) return -1;
  for (int end = 0; end < 2; ++end) {
    fds[end] = AboveTheStandardDescriptors(fds[end]);
    if (fds[end] < 0) {
      const int failure = errno;
      if (fds[1 - end] >= 0) ::close(fds[1 - end]);
      errno = failure;
      return -1;
    }
  }
  return 0;
}

pid_t Fork() {
  if (Refused("fork")) return -1;
  return sys_fork();
}

pid_t Waitpid(pid_t pid, int* status) {
  if (Refused("waitpid")) return -1;
  return sys_waitpid(pid, status);
}

bool ReadDirectoryNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = Opendir(path);
  if (dir == nullptr) return false;
  for (;;) {
    struct dirent* entry = Readdir(dir);
    if (entry == nullptr) {
      int error_number = errno;
      if (error_number != 0) {
        Closedir(dir);
        errno = error_number;
        return false;
      }
      break;
    }
    std::string name(entry->d_name);
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  if (Closedir(dir) != 0) return false;
  return true;
}

int Access(const std::string& path, int mode) {
  if (Refused("access")) return -1;
  return sys_access(path.c_str(), mode);
}

int SyncFileRange(int fd, off_t offset, off_t length, unsigned int flags) {
  if (Refused("sync_file_range")) return -1;
  return sys_sync_file_range(fd, offset, length, flags);
}

struct timespec FileStampClock() {
  struct timespec now {};
  sys_file_clock(&now);
  return now;
}

int Fadvise(int fd, off_t offset, off_t length, int advice) {
  const int error_number = seam::Enter("fadvise");
  if (error_number != 0) return error_number;
  return sys_fadvise(fd, offset, length, advice) == 0 ? 0 : errno;
}

uid_t Geteuid() { return sys_geteuid(); }

std::string UserName(uid_t user) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (sys_getpwuid(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

int Flock(int fd, int operation) {
  if (Refused("flock")) return -1;
  return sys_flock(fd, operation);
}

}  // namespace qp::host
