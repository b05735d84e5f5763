#pragma once
// The seam through which every system call of the host layer passes, so
// that a test can make any one of them fail.
//
// Two ways in. A plan counts the calls of the layer and fails call number
// n (SetPlan), whatever its kind. And every system call the layer makes is
// an entry of one table, a SystemCall with a name ("link", "open"), through
// which the layer's wrappers call; a test puts another function in an
// entry's place by name (ReplaceCall), or makes every call of the entry fail
// (FailEveryCall): a file system without hard links is "link" failing with
// EPERM. The plan's count sits above the table, in the wrappers, so a
// replaced call still counts as one call.
//
// Adding a call: in the platform file that needs it, an entry and its
// listing, both at namespace scope (the entry is constant-initialized, so it
// works before any static constructor has run; the listing makes it known
// by name):
//
//   int RealLease(int fd, int type) { return ::fcntl(fd, F_SETLEASE, type); }
//   constinit seam::SystemCall<int(int, int)> sys_lease{"fcntl_lease", RealLease};
//   const seam::ListedCall listed_lease{sys_lease};
//
// and a wrapper that asks the plan first, then calls the entry:
//
//   if (int e = seam::Enter("fcntl_lease")) { errno = e; return -1; }
//   return sys_lease(fd, type);
//
// The real function keeps the system's convention for a failure: -1 (or a
// null pointer) with errno set, as FailEveryCall fails it. A call whose
// system form returns its error number (posix_fadvise) is wrapped to do so.

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace qp {

// Every system call of the layer counts as one call; a test plan
// can make call number fail_at (1-based) fail with error_number, make a write
// at that call short, or report a chosen free space.
namespace seam {

struct Plan {
  long fail_at = 0;          // 0: no failure
  int error_number = 0;      // errno for the failing call (EIO, ENOSPC ...)
  bool short_write = false;  // at fail_at, a write transfers half its bytes instead
  int64_t free_bytes = -1;   // >= 0: reported as the free space of every drive
  // Told the number of every call as it enters, before it is made, in the
  // thread that makes it: a test runner stops the process between two
  // calls with it, however late a thread of its own would be scheduled.
  void (*on_call)(long call) = nullptr;
};

void SetPlan(const Plan& plan);  // also resets the call counter
void Reset();                    // no plan, counter 0, the real calls in the table
long CallCount();                // calls made since the last SetPlan/Reset

// Used by the layer: counts one call and returns the errno to fail it with,
// or 0 to let it go ahead.
int Enter(const char* call_name);

template <typename Signature>
class SystemCall;

namespace detail {

// What the table knows of an entry, for finding it by name.
struct ListedEntry {
  const char* name;
  const std::type_info* type;                    // of the entry's function pointer
  void* entry;                                   // the SystemCall
  void (*replace)(void* entry, void (*function)());  // nullptr puts back the real call
  void (*fail)(void* entry, int error_number);   // 0 lets the call go ahead again
};
void List(const ListedEntry& entry);
void Replace(std::string_view name, const std::type_info& type, void (*function)());

}  // namespace detail

// One entry of the table: a named system call, the real function, and the
// one a test has put in its place.
template <typename R, typename... A>
class SystemCall<R(A...)> {
 public:
  using Pointer = R (*)(A...);
  constexpr SystemCall(const char* name, Pointer real) : name_(name), real_(real) {}
  SystemCall(const SystemCall&) = delete;
  SystemCall& operator=(const SystemCall&) = delete;

  R operator()(A... arguments) const {
    if (failure_ != 0) {
      errno = failure_;
      if constexpr (std::is_pointer_v<R>) {
        return nullptr;
      } else {
        return static_cast<R>(-1);
      }
    }
    return (replacement_ != nullptr ? replacement_ : real_)(arguments...);
  }
  const char* name() const { return name_; }

 private:
  friend class ListedCall;
  const char* name_;
  Pointer real_;
  Pointer replacement_ = nullptr;
  int failure_ = 0;  // every call fails with this errno
};

// Makes an entry known by name.
class ListedCall {
 public:
  template <typename R, typename... A>
  explicit ListedCall(SystemCall<R(A...)>& entry) {
    using Pointer = typename SystemCall<R(A...)>::Pointer;
    detail::List(detail::ListedEntry{
        entry.name_, &typeid(Pointer), &entry,
        [](void* listed, void (*function)()) {
          static_cast<SystemCall<R(A...)>*>(listed)->replacement_ = reinterpret_cast<Pointer>(function);
        },
        [](void* listed, int error_number) { static_cast<SystemCall<R(A...)>*>(listed)->failure_ = error_number; }});
  }
};

// Puts `function` in the place of the call named `name` until RestoreCalls
// or Reset. Throws std::invalid_argument when no call has that name or its
// signature is another.
template <typename R, typename... A>
void ReplaceCall(std::string_view name, R (*function)(A...)) {
  detail::Replace(name, typeid(R (*)(A...)), reinterpret_cast<void (*)()>(function));
}
// Every call named `name` fails with `error_number`, as the call itself
// fails (-1 or a null pointer, errno set), until RestoreCalls or Reset.
void FailEveryCall(std::string_view name, int error_number);
// The real calls again, in every entry.
void RestoreCalls();
// The names of the table's entries.
std::vector<std::string> CallNames();

namespace detail {
// True once for the call that the plan makes short (the write wrapper asks).
bool TakeShortWrite();
// The free space a plan reports, if any.
std::optional<int64_t> FreeBytesOverride();
// From now on the name of every call is kept (until the next SetPlan or
// Reset), so that a test can aim a failure at one kind of call: the numbers
// of the calls named `call_name` ("opendir"), 1-based as fail_at counts.
void RecordCallNames();
std::vector<long> CallsNamed(const std::string& call_name);
}  // namespace detail

}  // namespace seam

}  // namespace qp
