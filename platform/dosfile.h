#pragma once
// Files as DOS sees them. Every failure throws DosError with the DOS error
// number and the place: the operation ("open", "read", "write", "seek",
// "close", "erase", "rename", "mkdir" ...) followed by the full DOS name as
// the caller spelled it after expansion, e.g. "read C:\BBS\GFILES\USER.LST".
//
// Read-only is the DOS attribute: a file whose owner write bit is clear. It is
// refused for writing and erasing (error 5), also when the program runs as
// root.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qp {

enum class OpenMode { kRead, kReadWrite, kWrite };

struct FileStamp {
  int64_t seconds = 0;      // last-written time, seconds since the epoch
  int64_t nanoseconds = 0;
};

class DosFile {
 public:
  // An existing file. Errors: 2 missing, 3 directory on the way missing,
  // 5 a directory, or read-only for kReadWrite/kWrite, 4 too many open files.
  static DosFile Open(std::string_view dos_path, OpenMode mode);
  // Creates the file or truncates an existing one (matched case-insensitively,
  // never a second file); opened for reading and writing. A new name must be
  // an 8.3 name (error 5). A new file gets mode 0666 less the umask.
  static DosFile Create(std::string_view dos_path);
  // One of the program's own temporary or work names, created afresh: what
  // stands under the name (matched case-insensitively) is removed first, a
  // link itself and never its target, and the file is created exclusively
  // without following links, so nothing is ever written through a link
  // planted there. Errors as Create; a directory or a read-only file under
  // the name is error 5 and stays.
  static DosFile CreateFresh(std::string_view dos_path);
  // An existing text file opened for appending (DOS Append): error 2 when it
  // is missing. Writes go to the end.
  static DosFile OpenAppend(std::string_view dos_path);

  DosFile() = default;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();  // closes without reporting; call Close() to have it checked

  bool is_open() const { return fd_ >= 0; }
  const std::string& dos_name() const { return dos_name_; }  // full DOS path
  const std::string& host_name() const { return host_name_; }

  // Reads up to n bytes at the current position; fewer only at end of file.
  size_t ReadSome(void* buffer, size_t n);
  // Reads exactly n bytes; error 100 when the file ends first.
  void ReadExact(void* buffer, size_t n);
  // Writes all n bytes (a short write is finished); ENOSPC/EFBIG/EDQUOT -> 101.
  void Write(const void* buffer, size_t n);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Moves the position; a negative position is error 100. Positions past the
  // end are allowed (as DOS allows them); reading there gives error 100.
  void Seek(int64_t position);
  int64_t Position() const { return position_; }
  int64_t Size();
  void Truncate(int64_t size);
  // fsync: the bytes written so far are on the disk.
  void Sync();
  // Asks the kernel to start writing the given range to the disk and returns
  // at once (sync_file_range, SYNC_FILE_RANGE_WRITE), so that a large file
  // is mostly on the disk by the time Sync is called. Only a hint: a failure
  // is not reported here, the Sync that must follow reports it.
  void StartWriteback(int64_t offset, int64_t length);
  // Tells the kernel that the cached pages of a range will not be read
  // again, so that they can be given to the next pages written (a long copy
  // then reuses a few megabytes of cache instead of taking fresh memory for
  // every block). Pages not yet on the disk stay. Only a hint, like
  // StartWriteback: a failure is not reported.
  void DropCached(int64_t offset, int64_t length);
  // Closes, reporting a failure (103 when not open).
  void Close();

  FileStamp Stamp();
  void SetStamp(const FileStamp& stamp);

  // Gives the file a further name of the program's own, prepared as
  // CreateFresh prepares one (what stands under it is removed first), that
  // names this very file (a hard link): no new file is made, and removing
  // either name leaves the other. False when the host makes no such link
  // (a drive without links, too many names); the caller may create the name
  // by itself then. Errors: those of the lookup and the removal (2, 3, 5),
  // 103 when the file is not open.
  bool AddFreshName(std::string_view dos_path);

 private:
  friend class ReplacementFile;  // gives its temporary file the old file's mode and owner
  friend void AdoptModeAndOwner(DosFile& file, std::string_view model_dos_path);
  friend class FileLease;  // takes a lease on the file as it is open
  DosFile(int fd, std::string dos_name, std::string host_name, bool append);
  int fd_ = -1;
  int64_t position_ = 0;
  bool append_ = false;
  std::string dos_name_;
  std::string host_name_;
};

// Buffered reading through a fixed buffer: one system call per buffer, not
// per record or line. Seek drops the buffer only when the target lies outside it.
class BufferedReader {
 public:
  explicit BufferedReader(DosFile& file, size_t capacity = 64 * 1024);
  // Reads through the caller's storage, which must outlive the reader: one
  // that reads many files in turn keeps one buffer for all of them.
  BufferedReader(DosFile& file, std::span<char> storage);
  void Seek(int64_t position);
  int64_t Position() const;
  size_t ReadSome(void* buffer, size_t n);
  void ReadExact(void* buffer, size_t n);  // error 100 at end of file
  uint8_t ReadByte();                      // error 100 at end of file
  // For reading in place: the unread bytes the buffer holds, at least `need`
  // of them (at most the capacity) unless the file ends first, the buffer
  // then refilled as far as it holds. The view is valid until the next call
  // on the reader; Skip(n) takes n of its bytes as read. Once a Peek has met
  // the end of the file, the next ones do not ask the file again until a
  // Seek outside the buffer.
  std::string_view Peek(size_t need);
  void Skip(size_t n) { offset_ += n; }
  const std::string& dos_name() const { return file_.dos_name(); }
  size_t capacity() const { return capacity_; }

 private:
  DosFile& file_;
  std::unique_ptr<char[]> own_;  // the buffer, unless the caller lends one
  char* buffer_;
  size_t capacity_;
  int64_t buffer_start_ = 0;  // file position of buffer_[0]
  size_t filled_ = 0;
  size_t offset_ = 0;
  bool peeked_end_ = false;
  bool Fill();
};

// Buffered writing through a fixed buffer, appending at the file's position.
class BufferedWriter {
 public:
  explicit BufferedWriter(DosFile& file, size_t capacity = 64 * 1024);
  // Writes through the caller's storage, which must outlive the writer.
  BufferedWriter(DosFile& file, std::span<char> storage);
  ~BufferedWriter();  // does not flush; call Flush()
  void Write(const void* buffer, size_t n);
  void WriteByte(uint8_t byte);
  int64_t Position() const;  // file position after everything written so far
  void Flush();              // hands the buffer to the file (no fsync)

 private:
  DosFile& file_;
  std::unique_ptr<char[]> own_;
  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

// A whole-file replacement that never leaves the target half-written: the new
// bytes go to a temporary file in the target's directory under a DOS name
// (the target's base name with the given extension, "STATUS.$$$"), created
// with DosFile::CreateFresh. Commit()
// flushes it (fsync), gives it the old file's mode, owner and group, renames
// it over the target and flushes the directory. A replacement that is never
// committed erases its temporary file (best effort) when destroyed.
// A read-only target is refused (error 5) when the replacement is made.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string_view target_dos_path, std::string_view temp_extension = "$$$");
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  DosFile& file() { return temp_; }
  void Commit();

 private:
  std::string target_;
  std::string temp_dos_name_;
  DosFile temp_;
  bool committed_ = false;
};

// Errors: 2 missing, 3 directory on the way missing, 5 read-only or a directory.
void EraseFile(std::string_view dos_path);
// Renames (or moves within a drive), replacing an existing target atomically;
// a read-only target is error 5. The new name must be an 8.3 name.
void RenameFile(std::string_view from_dos_path, std::string_view to_dos_path);
// One directory; its parent must exist (3); an existing entry is error 5;
// a name that is not an 8.3 name is error 5.
void MakeDirectory(std::string_view dos_path);
// Removes one empty directory. Errors: 2 or 3 when it is not there, 5 when
// it is not empty, is not a directory, or the host refuses.
void RemoveDirectory(std::string_view dos_path);
// fsync of the directory that holds the file.
void SyncDirectoryOf(std::string_view dos_path);
// Permission bits of the host file (for keeping them on a rewrite).
bool IsReadOnly(std::string_view dos_path);
// Whether the host refuses every change of the file to whoever asks (an
// immutable file, a read-only file system, a drive the emulator mounts
// read-only): its write, its rename and its erase. The read-only attribute,
// which a rename passes, is not asked.
bool HostRefusesChange(std::string_view dos_path);
// Whether the host keeps the file from being erased or renamed whoever asks,
// or, for a directory, the names in it: the immutable or the append-only
// attribute. (An append-only file opens for appending and passes
// HostRefusesChange.)
bool HostForbidsRemoval(std::string_view dos_path);
// What a host entry of this st_mode is, for a message: "a named pipe",
// "a device", "a directory", "a file" ...
std::string KindOfEntry(unsigned mode);
// Proves, changing nothing, that what stands under one of our own names
// can be removed for it to be created afresh (CreateFresh, EraseOwnEntry):
// nothing, or neither a directory, a read-only file, nor an entry the host
// will not remove. Error 5 "create NAME" otherwise.
void ProveOwnEntryRemovable(std::string_view dos_path);
// The same, and the directory is not append-only or immutable: a name made
// there could not be removed again.
void ProveNameCanBeMade(std::string_view dos_path);
// Whether opening the file for writing is refused whoever asks: the
// read-only attribute, or HostRefusesChange. Asks without opening the file
// for writing.
bool RefusesWriting(std::string_view dos_path);
// Whether a file is there, asked of the file itself (it opens for reading),
// not of a directory listing: false only when it is missing (error 2).
// Every other failure unwinds, so that a lookup that fails (a directory that
// cannot be listed, a file the host will not open) never passes for "not there".
bool FilePresent(std::string_view dos_path);
// For our own names (a marker, a work file): whether an entry of that name
// stands in its directory, whatever it is; a link counts and is not followed.
// LookAtEntry (platform/dosentry) asked: not there when the name or a
// directory on the way is missing, and any other failure unwinds.
bool EntryPresent(std::string_view dos_path);
// Erases one of our own names: the entry itself, a link and never what it
// points to. A directory or a read-only file is refused (5), as by EraseFile.
void EraseOwnEntry(std::string_view dos_path);
// Gives an open file the mode, owner and group of an existing file, for a
// file that is about to take that one's place by a rename. Only root may give
// a file away: a run as anyone else keeps its own owner (EPERM is passed over).
// Errors: those of the lookup of the model (2, 3), 103 when the file is not open.
void AdoptModeAndOwner(DosFile& file, std::string_view model_dos_path);

}  // namespace qp
