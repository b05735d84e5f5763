#pragma once
// The host calls of this layer, each behind the seam: a wrapper first asks
// seam::Enter whether the call is to fail, and then fails exactly as the
// real call would (return value and errno) without making it; otherwise it
// calls through its entry in the table of system calls (platform/seam.h),
// where a test may have put another function by name. Only these wrappers
// (and the entries of that table) may make system calls in platform/, and
// only platform/ calls the wrappers: the other layers ask its DOS-layer
// operations instead (tests/layers_test.cpp holds them to it). Two kinds
// stay outside: the terminal's (console, terminal), whose reads and writes
// of the tty are not file calls a fault plan could aim at, and those of a
// child between fork and exec, which must not touch the parent's
// bookkeeping. The wrappers know nothing of the layer's name index: the
// operations that change names tell it (namechanges.h).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qp::host {

// A run started with standard input, output or error closed would get that
// descriptor for the next file it opens, and a report line meant for the
// terminal would land in a board file. This gives each closed one of the
// three /dev/null, which keeps it taken for the run and its children and
// sends a report line nowhere, as whoever closed it asked; every program
// calls it first (qp::RunGuarded). Open, Opendir and Pipe never return one
// of the three either.
void TakeStandardDescriptors();

int Open(const std::string& path, int flags, mode_t mode = 0);
ssize_t Read(int fd, void* buffer, size_t n);
ssize_t Write(int fd, const void* buffer, size_t n);
off_t Lseek(int fd, off_t offset, int whence);
int Fstat(int fd, struct stat* result);
int Stat(const std::string& path, struct stat* result);
int Lstat(const std::string& path, struct stat* result);
// Linux releases the descriptor even when close reports an error, so an
// injected failure closes it too and then reports; otherwise a test that
// fails every call in turn would leak one descriptor per case.
int Close(int fd);
int Fsync(int fd);
int Ftruncate(int fd, off_t size);
int Unlink(const std::string& path);
int Rename(const std::string& from, const std::string& to);
int Mkdir(const std::string& path, mode_t mode);
int Rmdir(const std::string& path);
// link: a second name for an existing file (never following a link).
int Link(const std::string& existing, const std::string& new_name);
int Fchmod(int fd, mode_t mode);
int Fchown(int fd, uid_t owner, gid_t group);
int Futimens(int fd, const struct timespec times[2]);
// fcntl with an int argument (F_SETFL ...).
int Fcntl(int fd, int command, int argument);
// ioctl FS_IOC_GETFLAGS: the file attributes of an open file or directory
// (FS_IMMUTABLE_FL, FS_APPEND_FL ...).
int GetAttributeFlags(int fd, int* flags);
int Statvfs(const std::string& path, struct statvfs* result);
int Access(const std::string& path, int mode);
// sync_file_range: starts the write-back of a range (SYNC_FILE_RANGE_WRITE ...).
int SyncFileRange(int fd, off_t offset, off_t length, unsigned int flags);
// posix_fadvise: a hint about a range's cached pages (POSIX_FADV_DONTNEED ...).
// Returns 0 or the error number, as posix_fadvise does (errno untouched).
int Fadvise(int fd, off_t offset, off_t length, int advice);
// getcwd; empty string with errno set on failure.
std::string Getcwd();
// realpath; empty string with errno set on failure.
std::string Realpath(const std::string& path);
DIR* Opendir(const std::string& path);
// readdir: nullptr at the end (errno untouched) or on failure (errno set).
struct dirent* Readdir(DIR* dir);
int Closedir(DIR* dir);
int Pipe(int fds[2]);
pid_t Fork();
pid_t Waitpid(pid_t pid, int* status);

// The names in a host directory (without "." and ".."), through the seam.
// Returns false with errno set when the directory cannot be read.
bool ReadDirectoryNames(const std::string& path, std::vector<std::string>& names);

// flock: an advisory lock on an open file (LOCK_EX | LOCK_NB ...).
int Flock(int fd, int operation);

// The effective user, and the name the password database gives a user
// (empty when it has none). Not file calls, so not behind the seam.
uid_t Geteuid();
std::string UserName(uid_t user);

// The clock that stamps files, CLOCK_REALTIME_COARSE, asked of the kernel
// itself: a clock faked for the program (libfaketime) must not move it away
// from the stamps. Not a file call, so not behind the seam.
struct timespec FileStampClock();

}  // namespace qp::host
