#include "platform/doserror.h"

#include <cerrno>
#include <cstdio>
#include <new>

namespace qp {

DosError::DosError(int code, std::string place)
    : code_(code), place_(std::move(place)), message_("Runtime error " + std::to_string(code_) + " at " + place_) {}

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

void ThrowDos(int code, const std::string& operation, const std::string& dos_name) {
  throw DosError(code, dos_name.empty() ? operation : operation + " " + dos_name);
}

namespace {

int PrintRuntimeError(int code, const std::string& place) {
  std::printf("Runtime error %d at %s\n", code, place.c_str());
  std::fflush(stdout);
  return code;
}

}  // namespace

int RunGuarded(int (*body)(int argc, char** argv), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const DosError& error) {
    return PrintRuntimeError(error.code(), error.place());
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
