#pragma once
// The host calls of the write leases, each behind the seam as those of
// platform/hostcalls.h are: a wrapper asks seam::Enter first and fails
// exactly as the call would. The signal handler is set outside the seam: it
// is no file call, and a run that could not set it must not take a lease.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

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
uid_t OwnEffectiveUser();

// The process table, asked outside the seam: what it holds changes from run
// to run, and counting its calls would move the number of every later call
// of the run, which the fault tests aim at. Each read-only.
// The names in a directory of /proc (false when it cannot be read).
bool ProcessTableNames(const std::string& directory, std::vector<std::string>& names);
// stat of an entry of /proc (an open file of a process: the file itself).
int ProcessTableStat(const std::string& path, struct stat* result);
// The first 4 KB of a small file of /proc ("" when it cannot be read).
std::string ProcessTableText(const std::string& path);

}  // namespace qp::host
