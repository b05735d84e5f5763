// Files as DOS sees them, over host descriptors.
//
// Crash rule of ReplacementFile (the rewrite of a whole file): the new bytes
// go to a temporary file beside the target, which is flushed to the disk
// before it is renamed over the target, and the directory is flushed after.
// The target is never truncated or unlinked first, so a crash, a full disk
// or a failed step at any point leaves either the old file or the new one
// whole; at worst an orphan temporary file stays, and the next replacement
// of the same target removes it and creates its temporary file afresh. The
// steps from the flush on are the core that host files share
// (detail::CommitReplacement in platform/hostfile).
//
// Our own names (temporary and work files) are always created afresh: a
// stale entry of that name is removed first, the link itself if it is one,
// and the file is created exclusively without following a link, so nothing
// planted under such a name can make a run write through it to a file
// elsewhere. The board's own files are opened through links, as the
// emulator opens them.

#include "platform/dosfile.h"

#include <linux/fs.h>

#include <cerrno>
#include <cstring>

#include "platform/asciitext.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "platform/dospath_internal.h"
#include "platform/hostaccess.h"
#include "platform/hostcalls.h"
#include "platform/hostfile.h"
#include "platform/namechanges.h"

namespace qp {
namespace {

[[noreturn]] void ThrowErrno(int error_number, const std::string& operation, const std::string& dos_name) {
  ThrowDos(DosCodeFromErrno(error_number), operation, dos_name);
}

// The DOS read-only attribute is the owner write bit. Root may write anyway,
// so the bit is checked here rather than left to the kernel.
bool ReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

struct stat StatOf(const std::string& host_path, const std::string& operation, const std::string& dos_name) {
  struct stat status {};
  if (host::Stat(host_path, &status) != 0) ThrowErrno(errno, operation, dos_name);
  return status;
}

// Only a regular file is a DOS file. A named pipe, a device or a socket
// under a board's name is access denied: opening one could wait for ever
// for a writer, or act on a device.
void RequireFile(const struct stat& status, const std::string& operation, const std::string& dos_name) {
  if (!S_ISREG(status.st_mode)) ThrowDos(kAccessDenied, operation, dos_name);
}

// A drive the emulator mounts read-only (-ro, a CD-ROM) takes no change
// from the board, so it takes none from us either: access denied, as DOS
// answers there, with a note that names the drive and its mount.
void RefuseReadOnlyDrive(const detail::HostLookupResult& target, const std::string& operation) {
  if (target.drive == nullptr || !target.drive->read_only) return;
  throw DosError(kAccessDenied, operation + " " + target.dos_name,
                 std::string("drive ") + target.drive->letter + ": is mounted read-only by the emulator (" +
                     target.drive->origin + "), so the board cannot write there");
}

// The lookup of a path that is to be written, created, renamed or erased.
detail::HostLookupResult LookUpForChange(std::string_view dos_path, Lookup lookup, const std::string& operation) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, lookup, operation);
  RefuseReadOnlyDrive(target, operation);
  return target;
}

// Refuses what DOS refuses for writing: anything but a file (a directory
// above all), or a read-only file.
void RequireWritable(const struct stat& status, const std::string& operation, const std::string& dos_name) {
  RequireFile(status, operation, dos_name);
  if (ReadOnlyMode(status.st_mode)) ThrowDos(kAccessDenied, operation, dos_name);
}

// Every open cannot block: O_NONBLOCK, so that a named pipe put under the
// name after it was looked at opens at once (and is then refused) instead of
// waiting for a writer. A file is then asked of the descriptor itself, and
// the flag is cleared for the file's reads and writes. A directory is opened
// only where one is meant (O_DIRECTORY).
int OpenChecked(const std::string& host_path, int flags, mode_t mode, const std::string& operation,
                const std::string& dos_name) {
  int fd = noted::Open(host_path, flags | O_NONBLOCK, mode);
  if (fd < 0) ThrowErrno(errno, operation, dos_name);
  struct stat status {};
  int failure = 0;
  if (host::Fstat(fd, &status) != 0) {
    failure = errno;
  } else if ((flags & O_DIRECTORY) == 0 && !S_ISREG(status.st_mode)) {
    failure = EACCES;
  } else if (host::Fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    host::Close(fd);
    // A file this open made (exclusively) goes with it.
    if ((flags & O_EXCL) != 0) noted::Unlink(host_path);
    ThrowErrno(failure, operation, dos_name);
  }
  return fd;
}

std::string ParentOf(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

void SyncHostDirectory(const std::string& host_directory, const std::string& operation, const std::string& dos_name) {
  if (const int failure = detail::FlushHostDirectory(host_directory)) ThrowErrno(failure, operation, dos_name);
}

// Run as root, a new file or directory is given the owner and group of the
// directory it is made in: a night or an install run as root in a board of
// another user must not leave files that the board, running as that user,
// cannot write. A run as anyone else makes them as its own, as the host
// does. (A file that replaces another keeps that one's owner instead:
// ReplacementFile.) A kill between the creation and the chown leaves the
// new file root's; quarnell-check names such a file.
struct NewOwner {
  bool give = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

NewOwner OwnerOfNewEntry(const std::string& host_path, const std::string& operation, const std::string& dos_name) {
  if (!RunningAsRoot()) return {};
  const struct stat directory = StatOf(ParentOf(host_path), operation, dos_name);
  if (directory.st_uid == geteuid() && directory.st_gid == getegid()) return {};
  return {true, directory.st_uid, directory.st_gid};
}

// Gives the new entry away; on a failure the entry goes again, so that a
// create that fails leaves nothing. Only root may give a file away, and root
// without that capability (a confined service) keeps its own (EPERM).
void GiveNewEntry(const NewOwner& owner, int fd, const std::string& host_path, bool directory,
                  const std::string& operation, const std::string& dos_name) {
  if (!owner.give || host::Fchown(fd, owner.uid, owner.gid) == 0 || errno == EPERM) return;
  const int failure = errno;
  host::Close(fd);
  if (directory) {
    noted::Rmdir(host_path);
  } else {
    noted::Unlink(host_path);
  }
  ThrowErrno(failure, operation, dos_name);
}

}  // namespace

DosFile::DosFile(int fd, std::string dos_name, std::string host_name, bool append)
    : fd_(fd), append_(append), dos_name_(std::move(dos_name)), host_name_(std::move(host_name)) {}

DosFile DosFile::Open(std::string_view dos_path, OpenMode mode) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kExisting, "open");
  struct stat status = StatOf(target.host_path, "open", target.dos_name);
  RequireFile(status, "open", target.dos_name);
  int flags = O_RDONLY;
  if (mode != OpenMode::kRead) {
    RefuseReadOnlyDrive(target, "open");
    RequireWritable(status, "open", target.dos_name);
    flags = mode == OpenMode::kWrite ? O_WRONLY : O_RDWR;
  }
  int fd = OpenChecked(target.host_path, flags, 0, "open", target.dos_name);
  return DosFile(fd, target.dos_name, target.host_path, false);
}

DosFile DosFile::Create(std::string_view dos_path) {
  detail::HostLookupResult target = LookUpForChange(dos_path, Lookup::kCreates, "create");
  if (target.exists) RequireWritable(StatOf(target.host_path, "create", target.dos_name), "create", target.dos_name);
  // A file that is there keeps its owner; only a new one is given away.
  const NewOwner owner = target.exists ? NewOwner{} : OwnerOfNewEntry(target.host_path, "create", target.dos_name);
  int fd = OpenChecked(target.host_path, O_RDWR | O_CREAT | O_TRUNC, 0666, "create", target.dos_name);
  GiveNewEntry(owner, fd, target.host_path, false, "create", target.dos_name);
  return DosFile(fd, target.dos_name, target.host_path, false);
}

namespace {

// Removes what stands under one of our own names before it is created anew:
// a file, a link (never what it points to), a pipe. A directory is refused as
// DOS refuses to create a file over one, and so is a read-only file, which the
// layer never erases.
void RemoveStaleEntry(const std::string& host_path, const std::string& dos_name,
                      const std::string& operation = "create") {
  struct stat status {};
  if (host::Lstat(host_path, &status) != 0) {
    if (errno == ENOENT) return;
    ThrowErrno(errno, operation, dos_name);
  }
  if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && ReadOnlyMode(status.st_mode))) {
    ThrowDos(kAccessDenied, operation, dos_name);
  }
  if (noted::Unlink(host_path) != 0 && errno != ENOENT) ThrowErrno(errno, operation, dos_name);
}

}  // namespace

DosFile DosFile::CreateFresh(std::string_view dos_path) {
  detail::HostLookupResult target = LookUpForChange(dos_path, Lookup::kCreates, "create");
  // crash rule: our own names are made afresh, the stale entry (a link itself) removed first.
  if (target.exists) RemoveStaleEntry(target.host_path, target.dos_name);
  // Under the existing host name, if there was one, so that no second name
  // folding to the same DOS name appears.
  const NewOwner owner = OwnerOfNewEntry(target.host_path, "create", target.dos_name);
  int fd = OpenChecked(target.host_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666, "create", target.dos_name);
  GiveNewEntry(owner, fd, target.host_path, false, "create", target.dos_name);
  return DosFile(fd, target.dos_name, target.host_path, false);
}

bool DosFile::AddFreshName(std::string_view dos_path) {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "create", std::string(dos_path));
  detail::HostLookupResult target = LookUpForChange(dos_path, Lookup::kMayCreate, "create");
  if (target.exists) RemoveStaleEntry(target.host_path, target.dos_name);
  return noted::Link(host_name_, target.host_path) == 0;
}

DosFile DosFile::OpenAppend(std::string_view dos_path) {
  detail::HostLookupResult target = LookUpForChange(dos_path, Lookup::kExisting, "append");
  RequireWritable(StatOf(target.host_path, "append", target.dos_name), "append", target.dos_name);
  // O_APPEND: nodes that log to one file at once never overwrite each other.
  int fd = OpenChecked(target.host_path, O_WRONLY | O_APPEND, 0, "append", target.dos_name);
  DosFile file(fd, target.dos_name, target.host_path, true);
  file.position_ = file.Size();
  return file;
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_),
      position_(other.position_),
      append_(other.append_),
      dos_name_(std::move(other.dos_name_)),
      host_name_(std::move(other.host_name_)) {
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) host::Close(fd_);
    fd_ = other.fd_;
    position_ = other.position_;
    append_ = other.append_;
    dos_name_ = std::move(other.dos_name_);
    host_name_ = std::move(other.host_name_);
    other.fd_ = -1;
  }
  return *this;
}

DosFile::~DosFile() {
  if (fd_ >= 0) host::Close(fd_);
}

size_t DosFile::ReadSome(void* buffer, size_t n) {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "read", dos_name_);
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t got = host::Read(fd_, bytes + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "read", dos_name_);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  position_ += static_cast<int64_t>(done);
  return done;
}

void DosFile::ReadExact(void* buffer, size_t n) {
  if (ReadSome(buffer, n) != n) ThrowDos(kReadPastEnd, "read", dos_name_);
}

void DosFile::Write(const void* buffer, size_t n) {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "write", dos_name_);
  const auto* bytes = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t put = host::Write(fd_, bytes + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "write", dos_name_);
    }
    // A write that takes nothing and reports no error would loop for ever;
    // the disk cannot take the bytes.
    if (put == 0) ThrowDos(kDiskFull, "write", dos_name_);
    done += static_cast<size_t>(put);
  }
  if (!append_) {
    position_ += static_cast<int64_t>(n);
    return;
  }
  // Appended bytes land at the end, wherever the position was (and other
  // nodes may have appended meanwhile).
  off_t end = host::Lseek(fd_, 0, SEEK_CUR);
  if (end < 0) ThrowErrno(errno, "write", dos_name_);
  position_ = static_cast<int64_t>(end);
}

void DosFile::Seek(int64_t position) {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "seek", dos_name_);
  if (position < 0) ThrowDos(kReadPastEnd, "seek", dos_name_);
  if (host::Lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) ThrowErrno(errno, "seek", dos_name_);
  position_ = position;
}

int64_t DosFile::Size() {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "size", dos_name_);
  struct stat status {};
  if (host::Fstat(fd_, &status) != 0) ThrowErrno(errno, "size", dos_name_);
  return static_cast<int64_t>(status.st_size);
}

void DosFile::Truncate(int64_t size) {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "truncate", dos_name_);
  if (size < 0) ThrowDos(kReadPastEnd, "truncate", dos_name_);
  if (host::Ftruncate(fd_, static_cast<off_t>(size)) != 0) ThrowErrno(errno, "truncate", dos_name_);
}

void DosFile::Sync() {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "flush", dos_name_);
  if (host::Fsync(fd_) != 0) ThrowErrno(errno, "flush", dos_name_);
}

void DosFile::StartWriteback(int64_t offset, int64_t length) {
  if (fd_ < 0 || offset < 0 || length <= 0) return;
  // Only a hint to the kernel: a failure changes nothing that Sync promises.
  host::SyncFileRange(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void DosFile::DropCached(int64_t offset, int64_t length) {
  if (fd_ < 0 || offset < 0 || length <= 0) return;
  host::Fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

void DosFile::Close() {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "close", dos_name_);
  int fd = fd_;
  fd_ = -1;
  if (host::Close(fd) != 0) ThrowErrno(errno, "close", dos_name_);
}

FileStamp DosFile::Stamp() {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "stamp", dos_name_);
  struct stat status {};
  if (host::Fstat(fd_, &status) != 0) ThrowErrno(errno, "stamp", dos_name_);
  return FileStamp{static_cast<int64_t>(status.st_mtim.tv_sec), static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

void DosFile::SetStamp(const FileStamp& stamp) {
  if (fd_ < 0) ThrowDos(kFileNotOpen, "stamp", dos_name_);
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(stamp.seconds);
  times[1].tv_nsec = static_cast<long>(stamp.nanoseconds);
  if (host::Futimens(fd_, times) != 0) ThrowErrno(errno, "stamp", dos_name_);
}

// ---- BufferedReader ----

BufferedReader::BufferedReader(DosFile& file, size_t capacity)
    : file_(file),
      own_(new char[capacity == 0 ? 1 : capacity]),
      buffer_(own_.get()),
      capacity_(capacity == 0 ? 1 : capacity),
      buffer_start_(file.Position()) {}

BufferedReader::BufferedReader(DosFile& file, std::span<char> storage)
    : file_(file), buffer_(storage.data()), capacity_(storage.size()), buffer_start_(file.Position()) {
  if (capacity_ == 0) {
    own_.reset(new char[1]);
    buffer_ = own_.get();
    capacity_ = 1;
  }
}

bool BufferedReader::Fill() {
  // The file's position is at the end of what the buffer holds. At the end
  // of the file nothing is read into the buffer, so it stays valid for a
  // Seek back into it.
  size_t got = file_.ReadSome(buffer_, capacity_);
  if (got == 0) return false;
  buffer_start_ += static_cast<int64_t>(filled_);
  offset_ = 0;
  filled_ = got;
  return true;
}

void BufferedReader::Seek(int64_t position) {
  if (position >= buffer_start_ && position <= buffer_start_ + static_cast<int64_t>(filled_)) {
    offset_ = static_cast<size_t>(position - buffer_start_);
    return;
  }
  file_.Seek(position);
  buffer_start_ = position;
  filled_ = 0;
  offset_ = 0;
  peeked_end_ = false;
}

int64_t BufferedReader::Position() const { return buffer_start_ + static_cast<int64_t>(offset_); }

size_t BufferedReader::ReadSome(void* buffer, size_t n) {
  auto* bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    if (offset_ == filled_ && !Fill()) break;
    size_t take = std::min(n - done, filled_ - offset_);
    std::memcpy(bytes + done, buffer_ + offset_, take);
    offset_ += take;
    done += take;
  }
  return done;
}

void BufferedReader::ReadExact(void* buffer, size_t n) {
  if (ReadSome(buffer, n) != n) ThrowDos(kReadPastEnd, "read", file_.dos_name());
}

std::string_view BufferedReader::Peek(size_t need) {
  size_t available = filled_ - offset_;
  if (available < need && !peeked_end_) {
    // The unread tail moves to the front; the file's position stays at the
    // end of what the buffer holds.
    std::memmove(buffer_, buffer_ + offset_, available);
    buffer_start_ += static_cast<int64_t>(offset_);
    offset_ = 0;
    filled_ = available;
    const size_t room = capacity_ - filled_;
    const size_t got = file_.ReadSome(buffer_ + filled_, room);
    filled_ += got;
    peeked_end_ = got < room;
  }
  return {buffer_ + offset_, filled_ - offset_};
}

uint8_t BufferedReader::ReadByte() {
  uint8_t byte = 0;
  ReadExact(&byte, 1);
  return byte;
}

// ---- BufferedWriter ----

BufferedWriter::BufferedWriter(DosFile& file, size_t capacity)
    : file_(file), own_(new char[capacity == 0 ? 1 : capacity]), buffer_(own_.get()),
      capacity_(capacity == 0 ? 1 : capacity) {}

BufferedWriter::BufferedWriter(DosFile& file, std::span<char> storage)
    : file_(file), buffer_(storage.data()), capacity_(storage.size()) {
  if (capacity_ == 0) {
    own_.reset(new char[1]);
    buffer_ = own_.get();
    capacity_ = 1;
  }
}

BufferedWriter::~BufferedWriter() = default;

void BufferedWriter::Write(const void* buffer, size_t n) {
  const auto* bytes = static_cast<const char*>(buffer);
  if (used_ + n > capacity_) Flush();
  if (n >= capacity_) {
    file_.Write(bytes, n);
    return;
  }
  std::memcpy(buffer_ + used_, bytes, n);
  used_ += n;
}

void BufferedWriter::WriteByte(uint8_t byte) { Write(&byte, 1); }

int64_t BufferedWriter::Position() const { return file_.Position() + static_cast<int64_t>(used_); }

void BufferedWriter::Flush() {
  if (used_ == 0) return;
  file_.Write(buffer_, used_);
  used_ = 0;
}

// ---- ReplacementFile ----

namespace {

// A file that takes another's place gets its mode, owner and group, so that
// a run as root does not lock the board's own user out of it.
void AdoptStatusOf(const struct stat& model, int fd, const std::string& operation, const std::string& dos_name) {
  if (host::Fchmod(fd, model.st_mode & 07777) != 0) ThrowErrno(errno, operation, dos_name);
  struct stat own {};
  if (host::Fstat(fd, &own) != 0) ThrowErrno(errno, operation, dos_name);
  if (own.st_uid == model.st_uid && own.st_gid == model.st_gid) return;
  // Only root may give a file away; a run as the board's own user makes
  // files that already belong to it, so EPERM there loses nothing.
  if (host::Fchown(fd, model.st_uid, model.st_gid) != 0 && errno != EPERM) ThrowErrno(errno, operation, dos_name);
}

// "C:\BBS\STATUS.DAT" with "$$$" -> "C:\BBS\STATUS.$$$".
std::string TemporaryNameFor(const std::string& full_dos_name, std::string_view extension) {
  size_t backslash = full_dos_name.rfind('\\');
  std::string directory = full_dos_name.substr(0, backslash + 1);
  std::string name = full_dos_name.substr(backslash + 1);
  return directory + name.substr(0, name.find('.')) + "." + AsciiUpper(extension);
}

}  // namespace

ReplacementFile::ReplacementFile(std::string_view target_dos_path, std::string_view temp_extension) {
  detail::HostLookupResult target = LookUpForChange(target_dos_path, Lookup::kMayCreate, "create");
  // Kept as spelled and absolute: a new target gets the caller's spelling at
  // Commit, also when the current directory has changed meanwhile.
  target_ = detail::ExpandDosPath(target_dos_path).FullName();
  if (target.exists) RequireWritable(StatOf(target.host_path, "create", target.dos_name), "create", target.dos_name);
  temp_dos_name_ = TemporaryNameFor(target.dos_name, temp_extension);
  // Writing the temporary file would destroy the target if the two were one.
  if (temp_dos_name_ == target.dos_name) ThrowDos(kAccessDenied, "create", target.dos_name);
  // crash rule: the new bytes go to a temporary file beside the target, never into it.
  temp_ = DosFile::CreateFresh(temp_dos_name_);
}

ReplacementFile::~ReplacementFile() {
  if (committed_) return;
  std::string host_name = temp_.host_name();
  if (temp_.is_open()) {
    host::Close(temp_.fd_);
    temp_.fd_ = -1;
  }
  if (!host_name.empty()) noted::Unlink(host_name);
}

// The crash rule is the core's (detail::CommitReplacement); what is a board
// file's own is the look at the target just before it is replaced: on a
// read-only drive, read-only or no file, it stays, and otherwise the new
// file takes its mode and owner.
void ReplacementFile::Commit() {
  if (committed_ || !temp_.is_open()) ThrowDos(kFileNotOpen, "rename", temp_dos_name_);
  // From here the core owns the temporary file: it is renamed or removed.
  committed_ = true;
  const int fd = temp_.fd_;
  temp_.fd_ = -1;
  std::string target_dos_name;
  detail::CommitReplacement(
      fd, temp_.host_name(),
      [&](int open_fd) {
        detail::HostLookupResult target = LookUpForChange(target_, Lookup::kCreates, "rename");
        target_dos_name = target.dos_name;
        if (target.exists) {
          struct stat old_status = StatOf(target.host_path, "rename", target.dos_name);
          RequireWritable(old_status, "rename", target.dos_name);
          AdoptStatusOf(old_status, open_fd, "rename", target.dos_name);
        }
        return target.host_path;
      },
      [&](detail::ReplacementStep step, const std::string&, int error) {
        switch (step) {
          case detail::ReplacementStep::kFlush:
            ThrowErrno(error, "flush", temp_dos_name_);
          case detail::ReplacementStep::kClose:
            ThrowErrno(error, "close", temp_dos_name_);
          case detail::ReplacementStep::kRename:
            ThrowErrno(error, "rename", target_dos_name);
          case detail::ReplacementStep::kFlushDirectory:
            ThrowErrno(error, "flush", target_dos_name);
        }
      });
}

// ---- whole-file operations ----

void EraseFile(std::string_view dos_path) {
  detail::HostLookupResult target = LookUpForChange(dos_path, Lookup::kExisting, "erase");
  RequireWritable(StatOf(target.host_path, "erase", target.dos_name), "erase", target.dos_name);
  if (noted::Unlink(target.host_path) != 0) ThrowErrno(errno, "erase", target.dos_name);
}

void RenameFile(std::string_view from_dos_path, std::string_view to_dos_path) {
  detail::HostLookupResult from = LookUpForChange(from_dos_path, Lookup::kExisting, "rename");
  detail::HostLookupResult to = LookUpForChange(to_dos_path, Lookup::kCreates, "rename");
  // DOS renames within one drive only.
  if (from.dos_name[0] != to.dos_name[0]) ThrowDos(kAccessDenied, "rename", to.dos_name);
  if (to.exists && to.host_path != from.host_path) {
    RequireWritable(StatOf(to.host_path, "rename", to.dos_name), "rename", to.dos_name);
  }
  // Onto the existing host name when there is one, so that a target spelled
  // in another case replaces the file rather than adding a second one.
  if (noted::Rename(from.host_path, to.host_path) != 0) ThrowErrno(errno, "rename", from.dos_name);
}

void MakeDirectory(std::string_view dos_path) {
  detail::HostLookupResult target = LookUpForChange(dos_path, Lookup::kCreates, "mkdir");
  if (target.exists) ThrowDos(kAccessDenied, "mkdir", target.dos_name);
  const NewOwner owner = OwnerOfNewEntry(target.host_path, "mkdir", target.dos_name);
  if (noted::Mkdir(target.host_path, 0777) != 0) ThrowErrno(errno, "mkdir", target.dos_name);
  if (!owner.give) return;
  const int fd = host::Open(target.host_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int failure = errno;
    noted::Rmdir(target.host_path);
    ThrowErrno(failure, "mkdir", target.dos_name);
  }
  GiveNewEntry(owner, fd, target.host_path, true, "mkdir", target.dos_name);
  if (host::Close(fd) != 0) ThrowErrno(errno, "mkdir", target.dos_name);
}

void RemoveDirectory(std::string_view dos_path) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kExisting, "rmdir");
  // DOS answers "access denied" for a directory that still holds entries.
  if (noted::Rmdir(target.host_path) != 0) {
    ThrowErrno(errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR ? EACCES : errno, "rmdir", target.dos_name);
  }
}

void SyncDirectoryOf(std::string_view dos_path) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kMayCreate, "flush");
  SyncHostDirectory(ParentOf(target.host_path), "flush", target.dos_name);
}

void AdoptModeAndOwner(DosFile& file, std::string_view model_dos_path) {
  if (!file.is_open()) ThrowDos(kFileNotOpen, "attributes", file.dos_name());
  detail::HostLookupResult model = detail::LookUpHost(model_dos_path, Lookup::kExisting, "attributes");
  AdoptStatusOf(StatOf(model.host_path, "attributes", model.dos_name), file.fd_, "attributes", file.dos_name());
}

namespace {

// True when `look` finds the name; false only when DOS answers that it is
// not there (error 2). Any other failure goes on to the caller.
template <typename Look>
bool FoundBy(Look look) {
  try {
    look();
    return true;
  } catch (const DosError& error) {
    if (error.code() != kFileNotFound) throw;
    return false;
  }
}

}  // namespace

bool EntryPresent(std::string_view dos_path) { return LookAtEntry(dos_path, "open").there(); }

void EraseOwnEntry(std::string_view dos_path) {
  detail::HostLookupResult target = LookUpForChange(dos_path, Lookup::kExisting, "erase");
  RemoveStaleEntry(target.host_path, target.dos_name, "erase");
}

bool FilePresent(std::string_view dos_path) {
  return FoundBy([&] { DosFile::Open(dos_path, OpenMode::kRead).Close(); });
}

bool IsReadOnly(std::string_view dos_path) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kExisting, "attributes");
  return ReadOnlyMode(StatOf(target.host_path, "attributes", target.dos_name).st_mode);
}

namespace {

// EACCES is left out: it depends on who asks, and the run may be another user.
bool HostRefusesWriter(const std::string& host_path) {
  return host::Access(host_path, W_OK) != 0 && (errno == EPERM || errno == EROFS);
}

}  // namespace

namespace {

// Whether the host keeps the entry from being removed or renamed, whoever
// asks: the immutable or the append-only attribute of a file, or of a
// directory for the names in it. Only a file or a directory is asked (a
// device is never opened); a file system without attributes has none.
bool AttributesForbidRemoval(const std::string& host_path) {
  struct stat status {};
  if (host::Lstat(host_path, &status) != 0) return false;
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return false;
  const int fd = host::Open(host_path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  const bool asked = host::GetAttributeFlags(fd, &flags) == 0;
  host::Close(fd);
  return asked && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

}  // namespace

bool HostForbidsRemoval(std::string_view dos_path) {
  return AttributesForbidRemoval(detail::LookUpHost(dos_path, Lookup::kExisting, "attributes").host_path);
}

std::string KindOfEntry(unsigned mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a file";
}

void ProveOwnEntryRemovable(std::string_view dos_path) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kMayCreate, "create");
  if (!target.exists) return;
  struct stat status {};
  if (host::Lstat(target.host_path, &status) != 0) ThrowErrno(errno, "create", target.dos_name);
  if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && ReadOnlyMode(status.st_mode)) ||
      AttributesForbidRemoval(target.host_path)) {
    ThrowDos(kAccessDenied, "create", target.dos_name);
  }
}

void ProveNameCanBeMade(std::string_view dos_path) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kMayCreate, "create");
  if (AttributesForbidRemoval(ParentOf(target.host_path))) ThrowDos(kAccessDenied, "create", target.dos_name);
  ProveOwnEntryRemovable(dos_path);
}

bool HostRefusesChange(std::string_view dos_path) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kExisting, "attributes");
  return target.drive->read_only || HostRefusesWriter(target.host_path);
}

bool RefusesWriting(std::string_view dos_path) {
  detail::HostLookupResult target = detail::LookUpHost(dos_path, Lookup::kExisting, "attributes");
  if (ReadOnlyMode(StatOf(target.host_path, "attributes", target.dos_name).st_mode)) return true;
  return target.drive->read_only || HostRefusesWriter(target.host_path);
}

}  // namespace qp
