#pragma once
// DOS error numbers and the run-time error stop.
//
// Every failure of the host layer is a DosError that carries the DOS error
// number and the place (what was being done and the DOS file name). A failure
// that a step does not handle unwinds to main, which reports it with
// ReportRuntimeError and exits with the number.

#include <exception>
#include <optional>
#include <string>

namespace qp {

enum DosCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kReadPastEnd = 100,
  kDiskFull = 101,
  kFileNotOpen = 103,
  // Not a DOS number: a failure of the program itself (out of memory, an
  // exception of the standard library). It stops the run like a DosError,
  // "Runtime error 255 at <what happened>", so that cron mail and scripts
  // see one form, and it cannot be mistaken for a file's access denied.
  kInternalFailure = 255,
};

// Two host names in one directory that fold to one DOS name, as a lookup
// found them (in the order of their bytes).
struct TwoSpellings {
  std::string first;
  std::string second;
};

class DosError : public std::exception {
 public:
  DosError(int code, std::string place, std::string note = {});
  // The lookup's refusal of a DOS name that two host names fold to: error 5
  // at "OPERATION DOSNAME (host names A and B are one DOS name)".
  static DosError OfTwoSpellings(const std::string& operation, const std::string& dos_name, TwoSpellings spellings);
  int code() const { return code_; }
  const std::string& place() const { return place_; }
  // Where the host layer looked, for the sysop ("the host path looked for is
  // ..."); printed on standard error under the runtime error line. May be empty.
  const std::string& note() const { return note_; }
  // The two host names that stood in the way, when that was the failure.
  const std::optional<TwoSpellings>& two_spellings() const { return two_spellings_; }
  // "Runtime error N at PLACE"
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int code_;
  std::string place_;
  std::string note_;
  std::optional<TwoSpellings> two_spellings_;
  std::string message_;
};

// A setup problem found before any board file is touched: a malformed
// QUARNELL_DRIVES entry, or a current directory with no DOS form. The
// program prints the message as one line and exits with exit_code (3).
class SetupError : public std::exception {
 public:
  explicit SetupError(std::string message, int exit_code = 3);
  int exit_code() const { return exit_code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  int exit_code_;
};

// The current directory has no DOS form (outside every drive, below a name
// that is not an 8.3 name, or unreadable): the program is not where a board
// can be, which it may say more about than the one line.
class CurrentDirectoryError : public SetupError {
 public:
  using SetupError::SetupError;
};

// Why a file could not be used, in words for a report about it: "it is
// missing", "a directory on its path is missing", "access is denied" ...;
// "DOS error N" for a number this layer never gives.
std::string DosErrorReason(int dos_code);

// The words for a failure, for a report: DosErrorReason of its number, and,
// when two spellings of one DOS name stood in the way, both host names
// ("access is denied: host names STATUS.DAT and status.dat are one DOS name").
std::string DosErrorReason(const DosError& error);

// errno of a failed host call -> DOS error number.
// ENOENT 2 (or 3 when a directory on the way is missing; the path resolver
// decides that), EMFILE/ENFILE 4, EACCES/EPERM/EISDIR/EROFS 5,
// ENOSPC/EFBIG/EDQUOT 101, EBADF 103; anything else (EIO ...) 5.
int DosCodeFromErrno(int error_number);

// Where the host refused because the file system itself is mounted
// read-only, the error carries one line more for the sysop, prefixed with
// the program's name: that is no DOS attribute and no other user's file.
[[noreturn]] void ThrowDos(int code, const std::string& operation, const std::string& dos_name);

// What to say of a file system mounted read-only, after "read-only file system".
inline constexpr char kReadOnlyFileSystemAdvice[] =
    "(the file system that holds it is mounted read-only; remount it read-write, or keep the board on one that is)";

// Runs a program body and turns the failures above into the documented stop:
// DosError -> "Runtime error N at PLACE" on standard output (on standard
// error when standard output cannot take it), then its note, if any, on
// standard error, exit code N;
// SetupError -> its line on standard error, its exit code;
// any other exception -> "Runtime error 255 at <what()>", exit code 255.
// Returns the exit code that main should return.
int RunGuarded(int (*body)(int argc, char** argv), int argc, char** argv);

}  // namespace qp
