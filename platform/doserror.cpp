#include "platform/doserror.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/hostcalls.h"

namespace qp {

DosError::DosError(int code, std::string place, std::string note)
    : code_(code), place_(std::move(place)), note_(std::move(note)), message_("Runtime error " + std::to_string(code_) + " at " + place_) {}

SetupError::SetupError(std::string message, int exit_code) : message_(std::move(message)), exit_code_(exit_code) {}

int DosCodeFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskFull;
    case EBADF:
      return kFileNotOpen;
    default:
      return kAccessDenied;
  }
}

std::string DosErrorReason(int dos_code) {
  switch (dos_code) {
    case kFileNotFound: return "it is missing";
    case kPathNotFound: return "a directory on its path is missing";
    case kTooManyOpenFiles: return "too many files are open";
    case kAccessDenied: return "access is denied";
    case kReadPastEnd: return "it ends before the data it should hold";
    case kDiskFull: return "the disk is full";
    case kFileNotOpen: return "it is not open";
    case kInternalFailure: return "the program itself failed";
    default: return "DOS error " + std::to_string(dos_code);
  }
}

DosError DosError::OfTwoSpellings(const std::string& operation, const std::string& dos_name, TwoSpellings spellings) {
  DosError error(kAccessDenied, operation + " " + dos_name + " (host names " + spellings.first + " and " +
                                    spellings.second + " are one DOS name)");
  error.two_spellings_ = std::move(spellings);
  return error;
}

std::string DosErrorReason(const DosError& error) {
  std::string reason = DosErrorReason(error.code());
  if (const auto& names = error.two_spellings()) {
    reason += ": host names " + names->first + " and " + names->second + " are one DOS name";
  }
  return reason;
}

void ThrowDos(int code, const std::string& operation, const std::string& dos_name) {
  // The errno the code was made from, still as the failed call left it.
  const int host_error = errno;
  std::string note;
  if (code == kAccessDenied && host_error == EROFS) {
    note = std::string(program_invocation_short_name) + ": " + (dos_name.empty() ? operation : dos_name) +
           " cannot be written: read-only file system " + kReadOnlyFileSystemAdvice;
  }
  throw DosError(code, dos_name.empty() ? operation : operation + " " + dos_name, note);
}

namespace {

// On standard output, where the run's own lines went; when that is what
// failed (a full disk under a redirection, a closed pipe), on standard error,
// so that the line still reaches a person.
int PrintRuntimeError(int code, const std::string& place) {
  const bool shown = !std::ferror(stdout) && std::printf("Runtime error %d at %s\n", code, place.c_str()) >= 0 &&
                     std::fflush(stdout) == 0;
  if (!shown) {
    std::fprintf(stderr, "Runtime error %d at %s\n", code, place.c_str());
    std::fflush(stderr);
  }
  return code;
}

}  // namespace

int RunGuarded(int (*body)(int argc, char** argv), int argc, char** argv) {
  host::TakeStandardDescriptors();
  try {
    return body(argc, argv);
  } catch (const DosError& error) {
    const int code = PrintRuntimeError(error.code(), error.place());
    if (!error.note().empty()) {
      std::fprintf(stderr, "%s\n", error.note().c_str());
      std::fflush(stderr);
    }
    return code;
  } catch (const SetupError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    std::fflush(stderr);
    return error.exit_code();
  } catch (const std::bad_alloc&) {
    return PrintRuntimeError(kInternalFailure, "out of memory");
  } catch (const std::exception& error) {
    return PrintRuntimeError(kInternalFailure, error.what());
  } catch (...) {
    return PrintRuntimeError(kInternalFailure, "an unknown failure");
  }
}

}  // namespace qp
