#pragma once
// The host calls of the write leases, each behind the seam as those of
// platform/hostcalls.h are: a wrapper asks seam::Enter first and fails
// exactly as the call would. The signal handler is set outside the seam: it
// is no file call, and a run that could not set it must not take a lease.

#include <sys/types.h>

namespace qp::host {

// fcntl F_SETLEASE: F_WRLCK takes a write lease, F_UNLCK gives it up.
int SetLease(int fd, int type);
// fcntl F_GETLEASE: the lease held now (F_WRLCK), or what a lease being
// broken is to become (F_RDLCK, F_UNLCK).
int GetLease(int fd);
// fcntl F_DUPFD_CLOEXEC: a second descriptor of the same open file.
int DuplicateDescriptor(int fd);
// Sets, once per process, the handler of the signal a broken lease sends
// (SIGIO): it counts the breaks (BreaksSignalled). False when the handler
// cannot be set; no lease may be taken then, or the signal would end the run.
bool CatchLeaseBreaks();
// How many lease breaks the kernel has signalled so far; read without a
// system call, so that a loop may ask it at every record.
unsigned BreaksSignalled();
pid_t OwnProcessId();

}  // namespace qp::host
