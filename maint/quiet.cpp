#include "maint/quiet.h"

#include <cstdio>
#include <string>

#include "platform/console.h"

namespace qm {

void QuietScreen::Failure(std::string_view cp437) {
  // Standard error is the last place to tell anything; if it cannot take the
  // line, the exit code still says how the run ended.
  const std::string line = qp::Utf8OfCp437(cp437) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qm
