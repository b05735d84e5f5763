#include "common/multitasker.h"

namespace qc {
namespace {

class AbsentMultitasker : public MultitaskerBackend {
 public:
  bool PresenceCheck() override { return false; }
  void BeginRegion() override {}
  void EndRegion() override {}
};

MultitaskerBackend* g_backend = nullptr;
bool g_present = false;
bool g_in_critical = false;

MultitaskerBackend& Backend() { return g_backend ? *g_backend : HostMultitasker(); }

}  // namespace

MultitaskerBackend& HostMultitasker() {
  static AbsentMultitasker absent;
  return absent;
}

void SetMultitaskerBackend(MultitaskerBackend* backend) {
  g_backend = backend;
  g_present = false;
  g_in_critical = false;
}

bool DetectMultitasker() {
  g_present = Backend().PresenceCheck();
  if (g_present) g_in_critical = false;
  return g_present;
}

bool MultitaskerPresent() { return g_present; }
bool InCritical() { return g_in_critical; }

void BeginCritical() {
  if (g_present && !g_in_critical) {
    Backend().BeginRegion();
    g_in_critical = true;
  }
}

void EndCritical() {
  if (g_present && g_in_critical) {
    Backend().EndRegion();
    g_in_critical = false;
  }
}

}  // namespace qc
