#pragma once
// What a program that serves requests dropped into its working directory
// needs of the host, above its host calls (platform/watch.h): a watch on the
// directory, the stop signals as a descriptor, waiting on both, and a night
// started held until its parent lets it go. Failures as the host reports
// them (-1 or false, errno set).

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/watch.h"

namespace qp {

using WatchEvent = host::WatchEvent;
using HeldChild = host::HeldChild;

// A descriptor that reports the changes `mask` (IN_CREATE ...) of the
// directory `path`.
int WatchDirectory(const std::string& path, uint32_t mask);
// The events waiting on a watch (an empty list when none is).
bool ReadWatchEvents(int fd, std::vector<WatchEvent>& events);
// Blocks the stop signals for the whole process and returns a descriptor
// that becomes readable when one arrives.
int StopSignalDescriptor();
// The signal that arrived, 0 when none was waiting, -1 on failure.
int ReadStopSignal(int fd);
// poll, with EINTR passed on to the caller.
int WaitForInput(struct pollfd* fds, nfds_t count, int timeout_ms);

// Starts a program held before it runs (platform/watch.h).
bool StartHeld(const std::string& program, const std::vector<std::string>& argv, int output_fd, HeldChild& child);
bool Release(HeldChild& child);
void Abandon(HeldChild& child);
// waitpid.
pid_t WaitForChild(pid_t pid, int* status);

}  // namespace qp
