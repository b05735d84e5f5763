#include "platform/watcher.h"

#include <cerrno>

#include "platform/hostcalls.h"
#include "platform/namechanges.h"

namespace qp {

int WatchDirectory(const std::string& path, uint32_t mask) {
  const int fd = host::InotifyInit();
  if (fd < 0) return -1;
  if (host::InotifyAddWatch(fd, path, mask) < 0) {
    const int failure = errno;
    host::Close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

bool ReadWatchEvents(int fd, std::vector<WatchEvent>& events) { return host::ReadWatchEvents(fd, events); }
int StopSignalDescriptor() { return host::StopSignalDescriptor(); }
int ReadStopSignal(int fd) { return host::ReadStopSignal(fd); }
int WaitForInput(struct pollfd* fds, nfds_t count, int timeout_ms) { return host::Poll(fds, count, timeout_ms); }

bool StartHeld(const std::string& program, const std::vector<std::string>& argv, int output_fd, HeldChild& child) {
  return host::StartHeld(program, argv, output_fd, child);
}
bool Release(HeldChild& child) { return host::Release(child); }
void Abandon(HeldChild& child) { host::Abandon(child); }
pid_t WaitForChild(pid_t pid, int* status) { return noted::Waitpid(pid, status); }

}  // namespace qp
