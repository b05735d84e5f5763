#pragma once
// Waiting on a directory and on the stop signals, and starting a program
// that waits for a word from its parent before it runs: what a program that
// serves requests dropped into a directory needs. Each call asks the seam
// first and fails as the real call would (platform/hostcalls.h).

#include <poll.h>
#include <sys/inotify.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qp::host {

// inotify_init1(IN_CLOEXEC | IN_NONBLOCK).
int InotifyInit();
// inotify_add_watch.
int InotifyAddWatch(int fd, const std::string& path, uint32_t mask);
// The events that one read of an inotify descriptor returns: each with its
// mask and the name within the watched directory (empty for the directory
// itself). Returns false with errno set when the read failed; an empty list
// when nothing was waiting.
struct WatchEvent {
  uint32_t mask = 0;
  std::string name;
};
bool ReadWatchEvents(int fd, std::vector<WatchEvent>& events);

// Blocks SIGTERM, SIGINT and SIGHUP for the whole process (and ignores
// SIGPIPE) and returns a descriptor that becomes readable when one of them
// arrives (signalfd).
int StopSignalDescriptor();
// Reads the signal that made it readable: its number, 0 when none was
// waiting, -1 with errno set on failure.
int ReadStopSignal(int fd);

// poll, with EINTR passed on to the caller.
int Poll(struct pollfd* fds, nfds_t count, int timeout_ms);

// A program started but held before it runs (exec), so that the parent can
// note durably that it is about to run, and let it go only then: a parent
// that dies before Release leaves a child that ends without running at all.
struct HeldChild {
  pid_t pid = -1;
  int go_fd = -1;
};

// Starts `program` (a host path, no shell, no PATH search) with argv
// `argv`, standard input from /dev/null and standard output and error on
// `output_fd`, the stop signals unblocked again. Returns false with errno
// set when it could not be started.
bool StartHeld(const std::string& program, const std::vector<std::string>& argv, int output_fd, HeldChild& child);
// Lets a held child run. False with errno set when the word could not be
// given (the child then ends without running).
bool Release(HeldChild& child);
// Ends a held child without running it (closes the word's pipe).
void Abandon(HeldChild& child);

}  // namespace qp::host
