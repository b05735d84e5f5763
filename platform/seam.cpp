// The seam's bookkeeping: one counter over every host call of the layer and
// the plan a test has set. The programs are single-threaded; the counter is
// atomic only so that a test's watcher thread may read it while a run goes on.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/seam.h"

namespace qp::seam {
namespace {

struct SeamState {
  Plan plan;
  std::atomic<long> calls{0};
  bool short_write_due = false;
  bool recording = false;
  std::vector<const char*> names;  // of call 1, 2, ... while recording
};

SeamState& State() {
  static SeamState state;
  return state;
}

}  // namespace

void SetPlan(const Plan& plan) {
  SeamState& state = State();
  state.plan = plan;
  state.calls.store(0, std::memory_order_relaxed);
  state.short_write_due = false;
  state.recording = false;
  state.names.clear();
}

void Reset() {
  SetPlan(Plan{});
  RestoreCalls();
}

long CallCount() { return State().calls.load(std::memory_order_relaxed); }

int Enter(const char* call_name) {
  SeamState& state = State();
  long call = state.calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (state.plan.on_call != nullptr) state.plan.on_call(call);
  state.short_write_due = false;
  if (state.recording) {
    state.names.resize(static_cast<size_t>(call), "");
    state.names[static_cast<size_t>(call) - 1] = call_name;
  }
  if (state.plan.fail_at == 0 || call != state.plan.fail_at) return 0;
  if (state.plan.short_write) {
    state.short_write_due = true;
    return 0;
  }
  return state.plan.error_number;
}

namespace detail {

namespace {

// Filled by the listings' constructors before main, read by tests.
std::vector<ListedEntry>& Table() {
  static std::vector<ListedEntry> table;
  return table;
}

const ListedEntry& Find(std::string_view name) {
  for (const ListedEntry& entry : Table()) {
    if (name == entry.name) return entry;
  }
  throw std::invalid_argument("no host call is named " + std::string(name));
}

}  // namespace

void List(const ListedEntry& entry) {
  for (const ListedEntry& listed : Table()) {
    if (std::string_view(listed.name) == entry.name) std::abort();  // two calls of one name
  }
  Table().push_back(entry);
}

void Replace(std::string_view name, const std::type_info& type, void (*function)()) {
  const ListedEntry& entry = Find(name);
  if (*entry.type != type) throw std::invalid_argument("the host call " + std::string(name) + " has another signature");
  entry.replace(entry.entry, function);
}

}  // namespace detail

void FailEveryCall(std::string_view name, int error_number) {
  const detail::ListedEntry& entry = detail::Find(name);
  entry.fail(entry.entry, error_number);
}

void RestoreCalls() {
  for (const detail::ListedEntry& entry : detail::Table()) {
    entry.replace(entry.entry, nullptr);
    entry.fail(entry.entry, 0);
  }
}

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const detail::ListedEntry& entry : detail::Table()) names.emplace_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

namespace detail {

bool TakeShortWrite() {
  SeamState& state = State();
  bool due = state.short_write_due;
  state.short_write_due = false;
  return due;
}

void RecordCallNames() { State().recording = true; }

std::vector<long> CallsNamed(const std::string& call_name) {
  std::vector<long> calls;
  const std::vector<const char*>& names = State().names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (call_name == names[i]) calls.push_back(static_cast<long>(i) + 1);
  }
  return calls;
}

std::optional<int64_t> FreeBytesOverride() {
  if (State().plan.free_bytes >= 0) return State().plan.free_bytes;
  return std::nullopt;
}

}  // namespace detail
}  // namespace qp::seam
