#include "common/reportprogram.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace qc {

ProgramOutput StandardProgramOutput() { return ProgramOutput{std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1}; }

bool WriteWhole(std::ostream& out, std::string_view text, int& error_number) {
  errno = 0;
  out << text;
  if (out.flush()) return true;
  error_number = errno;
  return false;
}

}  // namespace qc
