#pragma once
// The multitasker calls: a presence check and critical regions that keep the
// other tasks (the board's nodes) from running during one message-base
// transfer. The calls go to a backend that can be swapped; on Linux there is
// no multitasker, so the presence check answers "absent" and the region
// calls do nothing.

namespace qc {

class MultitaskerBackend {
 public:
  virtual ~MultitaskerBackend() = default;
  virtual bool PresenceCheck() = 0;  // true when a multitasker answered
  virtual void BeginRegion() = 0;
  virtual void EndRegion() = 0;
};

// The backend of this host: absent.
MultitaskerBackend& HostMultitasker();
// Replaces the backend (tests use a recording one); nullptr restores the host's.
void SetMultitaskerBackend(MultitaskerBackend* backend);

bool DetectMultitasker();  // stores the answer in MultitaskerPresent()
bool MultitaskerPresent();
bool InCritical();
// Neither call nests: a second begin inside an open region does nothing, and
// the first end closes it.
void BeginCritical();
void EndCritical();

// Begins a critical region for its lifetime; ends it on every path.
class CriticalRegion {
 public:
  CriticalRegion() { BeginCritical(); }
  ~CriticalRegion() { EndCritical(); }
  CriticalRegion(const CriticalRegion&) = delete;
  CriticalRegion& operator=(const CriticalRegion&) = delete;
};

}  // namespace qc
