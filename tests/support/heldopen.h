#pragma once
// A second process that holds a host file open, as a node's emulator does
// while the DOS program has the file open, until the object goes.

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qt {

class HeldOpen {
 public:
  explicit HeldOpen(const std::string& host_path) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go[1]);
      ::close(ready[0]);
      const int fd = ::open(host_path.c_str(), O_RDONLY);
      char byte = fd >= 0 ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      if (::read(go[0], &byte, 1) < 0) ::_exit(2);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1 || byte != 'y') std::abort();
    ::close(ready[0]);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() {
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

}  // namespace qt
