#pragma once
// Writing the page where a web server may be serving the previous one.

#include <stdexcept>
#include <string>
#include <string_view>

namespace qst {

class PageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the host file `path` with `bytes` whole: a reader sees the old
// page or the new one, never a part. A page replaced keeps its mode; a new
// one is 0644, readable by a web server under any umask. Throws PageError
// with the reason.
void WritePage(const std::string& path, std::string_view bytes);

}  // namespace qst
