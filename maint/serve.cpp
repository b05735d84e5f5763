// Crash rule: this program never writes a file of the board; a night it
// runs is a "duskwork N" of its own, under that run's lock and crash rules.
// Its own files are replaced through a temporary name, flushed and renamed
// (an answer, DUSKSERV.DAT, DUSKSERV.RUN), so a kill leaves the old or the
// new one. DUSKSERV.RUN is in place, flushed, before a night is let go and
// goes only after its answer is: a kill at any call leaves either a night
// that never began (its request is still unanswered and runs at the next
// start) or one that began (the next start answers it once the board's
// lock is free, and does not run it again). The night is held between fork
// and exec until DUSKSERV.RUN is written, so a kill in between ends it unrun.

#include "maint/serve.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/boardlock.h"
#include "platform/clock.h"
#include "platform/doserror.h"
#include "platform/dosentry.h"
#include "platform/ownfiles.h"
#include "platform/watcher.h"
#include "store/nightbridge.h"

namespace qm {
namespace {

constexpr char kOwnProgram[] = "/proc/self/exe";
constexpr char kStatusName[] = "STATUS.DAT";
// A request of node 1 in this time before is tonight's.
constexpr int kTonightHours = 12;

void Log(const std::string& line) {
  std::fprintf(stderr, "duskwork --serve: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string ErrorText(int error_number) { return std::strerror(error_number); }

int64_t NowSeconds() { return qp::FileStampSeconds(); }

int64_t NowMilliseconds() { return qp::FileStampMilliseconds(); }

std::string LocalStamp() {
  const std::tm now = qp::LocalNow();
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d", now.tm_mon + 1, now.tm_mday, now.tm_year % 100,
                now.tm_hour, now.tm_min);
  return text;
}

// Which file a request was: the same name may be written again.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtime_ns = 0;
  off_t size = 0;
  bool operator==(const Identity&) const = default;
};

int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

Identity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino, MtimeNs(st), st.st_size}; }

std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a plain file";
}

bool ReplaceFile(const std::string& name, const std::string& temporary, const std::string& text) {
  return qp::ReplaceOwnFile(name, temporary, text);
}

// The night's output as one line for the node's screen, in plain ASCII: its
// "Runtime error" line where it failed, else the last line that holds
// anything.
std::string SummaryLine(const std::string& output, std::vector<std::string>& lines) {
  lines.clear();
  std::string line;
  for (size_t i = 0; i <= output.size(); ++i) {
    const char c = i < output.size() ? output[i] : '\n';
    if (c == '\n') {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      const size_t start = line.find_first_not_of(' ');
      if (start != std::string::npos) lines.push_back(line.substr(start));
      line.clear();
    } else if (c >= ' ' && c <= '~') {
      line += c;
    }
  }
  if (lines.empty()) return {};
  auto failure = std::find_if(lines.rbegin(), lines.rend(),
                              [](const std::string& text) { return text.starts_with("Runtime error"); });
  std::string summary = failure != lines.rend() ? *failure : lines.back();
  if (summary.size() > 78) summary.resize(78);
  return summary;
}

std::string NodeList(const std::vector<char>& nodes) {
  std::string text;
  for (char node : nodes) text += (text.empty() ? "node " : ", node ") + std::string(1, node);
  return text;
}

std::string CommandOf(char node, bool pack) { return std::string("duskwork ") + node + (pack ? " p" : ""); }

struct Pending {
  std::string host_name;
  qs::BridgeName name;
  Identity identity;
  bool pack = false;
  uint64_t arrival = 0;
  int64_t arrived_ms = 0;
};

class Server {
 public:
  explicit Server(const ServeOptions& options) : options_(options) {}
  ~Server() {
    for (int fd : {inotify_fd_, signal_fd_, lock_fd_}) {
      if (fd >= 0) qp::CloseOwnFile(fd);
    }
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Run() {
    if (FindName(kStatusName).empty()) {
      Log("there is no STATUS.DAT here: start it in the board's home directory");
      return 254;
    }
    if (!Lock()) return kExitServeBusy;
    signal_fd_ = qp::StopSignalDescriptor();
    if (signal_fd_ < 0) Fail(errno, "signalfd", "CON");
    constexpr uint32_t kEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    inotify_fd_ = qp::WatchDirectory(".", kEvents);
    if (inotify_fd_ < 0) Fail(errno, "inotify", ".");
    LoadState();
    Log("waiting for the nodes' requests (NIGHTn.REQ) in " + qp::HostWorkingDirectory());
    Recover();
    ScanAll();
    while (!stopping_) {
      const int wait_ms = Step();
      if (stopping_) break;
      if (wait_ms == 0) {
        // A stop asked for during the night ends the watcher before the next.
        TakeSignal();
        continue;
      }
      struct pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
      const int ready = qp::WaitForInput(fds, 2, wait_ms);
      if (ready < 0 && errno != EINTR) Fail(errno, "poll", ".");
      if (ready <= 0) continue;
      if ((fds[1].revents & POLLIN) != 0) TakeSignal();
      if ((fds[0].revents & POLLIN) != 0) TakeEvents();
    }
    if (!pending_.empty()) {
      std::vector<char> waiting;
      for (const auto& [node, request] : pending_) waiting.push_back(node);
      Log("stopped; unanswered, for the next start: " + NodeList(waiting));
    } else {
      Log("stopped");
    }
    return 0;
  }

 private:
  [[noreturn]] static void Fail(int error_number, const std::string& operation, const std::string& name) {
    qp::ThrowDos(qp::DosCodeFromErrno(error_number), operation, name);
  }

  // The host name in the home directory that is `upper` in any case, or "".
  static std::string FindName(const std::string& upper) {
    std::vector<std::string> names;
    if (!qp::ListHostDirectory(".", names)) Fail(errno, "read directory", ".");
    for (const std::string& name : names) {
      if (name == upper) return name;
    }
    for (const std::string& name : names) {
      if (Upper(name) == upper) return name;
    }
    return {};
  }

  bool Lock() {
    lock_fd_ = qp::LockOwnFile(qs::kServeLockFile);
    if (lock_fd_ >= 0) return true;
    if (errno != EWOULDBLOCK) Fail(errno, "lock", qs::kServeLockFile);
    Log(std::string("another duskwork --serve holds this board (") + qs::kServeLockFile + ")");
    return false;
  }

  void LoadState() {
    std::string text;
    const qp::OwnRead read = qp::ReadOwnFile(qs::kServeStateFile, 4096, text);
    if (read == qp::OwnRead::kNotThere) return;
    if (read != qp::OwnRead::kRead) Log(std::string("cannot read ") + qs::kServeStateFile + ": " + ErrorText(errno));
    if (read == qp::OwnRead::kOpenFailed) return;
    state_ = qs::ReadServeState(text);
  }

  qs::NodeRecord& Record(char node) {
    for (qs::NodeRecord& record : state_) {
      if (record.node == node) return record;
    }
    qs::NodeRecord record;
    record.node = node;
    record.answered_at = "-";
    state_.push_back(record);
    std::sort(state_.begin(), state_.end(), [](const auto& a, const auto& b) { return a.node < b.node; });
    return Record(node);
  }

  void SaveState() {
    if (!ReplaceFile(qs::kServeStateFile, "DUSKSERV.$$$", qs::WriteServeState(state_))) {
      Log(std::string("cannot write ") + qs::kServeStateFile + ": " + ErrorText(errno));
    }
  }

  // The answer to a request, in DOS text; false when it could not be
  // written (the log says why).
  bool Answer(const qs::BridgeName& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::string target = FindName(name.stem + qs::kAnswerExtension);
    if (target.empty()) target = name.stem + qs::kAnswerExtension;
    if (!ReplaceFile(target, name.stem + ".$$$", text)) {
      answer_error_ = errno;
      Log("cannot write " + target + ": " + ErrorText(answer_error_));
      return false;
    }
    if (name.node != 0 && !lines.empty()) {
      qs::NodeRecord& record = Record(name.node);
      record.answered_at = LocalStamp();
      record.answer = lines.front();
      SaveState();
    }
    return true;
  }

  void Refuse(const std::string& host_name, const qs::BridgeName& name, const std::string& why) {
    Log(host_name + " refused: " + why);
    const std::string who = name.node != 0 ? "Node " + std::string(1, name.node) : name.stem;
    Answer(name, {who + ": request refused: " + why + ".", "Nothing was run. night.bat NODE [P] asks for a night."});
  }

  // Whether an answer stands for the request as it is now: one written
  // after it (a node that asked again meanwhile wrote a newer request).
  bool Answered(const qs::BridgeName& name, const struct stat& request, bool remove_older) {
    const std::string answer = FindName(name.stem + qs::kAnswerExtension);
    if (answer.empty()) return false;
    // An answer that cannot be looked at is not taken for none: the night
    // it may answer would run twice.
    const qp::Entry answered = qp::LookAtHostEntry(answer, "open", answer);
    if (!answered.there()) return false;
    if (MtimeNs(answered.status) >= MtimeNs(request)) return true;
    if (remove_older) {
      // The node that asked before was gone before it took its answer. One
      // that stays is replaced by the next answer.
      try {
        if (qp::UnlinkHostEntry(answer, "erase", answer)) {
          Log(answer + " removed: an answer older than the request, which the node did not take");
        }
      } catch (const qp::DosError&) {
      }
    }
    return false;
  }

  // A name in the home directory that may be a request: refused,
  // answered already or waiting to run.
  void Consider(const std::string& host_name) {
    const std::optional<qs::BridgeName> name = qs::ReadBridgeName(host_name);
    if (!name || !name->request) return;
    const qp::Entry entry = qp::LookAtHostEntry(host_name, "open", host_name);
    if (!entry.there()) {
      if (name->node != 0) Withdraw(*name);
      return;
    }
    const struct stat& named = entry.status;
    if (Answered(*name, named, true)) return;
    if (!S_ISREG(named.st_mode)) return Refuse(host_name, *name, "it is " + KindOf(named.st_mode) + ", not a file");
    if (named.st_size > static_cast<off_t>(qs::kRequestMaxBytes)) {
      return Refuse(host_name, *name, "it is larger than " + std::to_string(qs::kRequestMaxBytes) + " bytes");
    }
    struct stat opened {};
    std::string bytes;
    const qp::OwnRead read = qp::ReadOwnFile(host_name, qs::kRequestMaxBytes, bytes, &opened);
    if (read == qp::OwnRead::kNotThere) return;
    if (read != qp::OwnRead::kRead) return Refuse(host_name, *name, "it cannot be read: " + ErrorText(errno));
    if (!S_ISREG(opened.st_mode)) return Refuse(host_name, *name, "it is " + KindOf(opened.st_mode) + ", not a file");
    // DOS creates a file before it writes it: an empty one is a request
    // still being written, and its close brings it back here.
    if (bytes.empty()) return;
    std::string refusal;
    const std::optional<qs::NightRequest> request = qs::ReadRequestText(bytes, name->node, refusal);
    if (!request) return Refuse(host_name, *name, refusal);
    const int64_t age = NowSeconds() - opened.st_mtim.tv_sec;
    if (age > static_cast<int64_t>(qs::kRequestTimeoutMinutes) * 60) {
      Log(host_name + " is stale (" + std::to_string(age / 60) + " minutes old): not run");
      Answer(*name, {"Node " + std::string(1, request->node) + ": request not run: it is stale, written " +
                         std::to_string(age / 60) + " minutes ago (the limit is " +
                         std::to_string(qs::kRequestTimeoutMinutes) + ").",
                     "Run " + CommandOf(request->node, request->pack) + " on the host if the night is still due."});
      return;
    }
    Pending pending;
    pending.host_name = host_name;
    pending.name = *name;
    pending.identity = IdentityOf(opened);
    pending.pack = request->pack;
    auto found = pending_.find(request->node);
    if (found != pending_.end()) {
      if (found->second.identity == pending.identity) return;
      Log("node " + std::string(1, request->node) + " asked again before its night ran: one night for both");
      pending.arrival = found->second.arrival;
      pending.arrived_ms = found->second.arrived_ms;
    } else {
      pending.arrival = ++arrivals_;
      pending.arrived_ms = NowMilliseconds();
      Log("node " + std::string(1, request->node) + " asks for its night (" + CommandOf(request->node, request->pack) +
          ")");
    }
    Record(request->node).asked_at = NowSeconds();
    pending_[request->node] = pending;
  }

  void Withdraw(const qs::BridgeName& name) {
    if (pending_.erase(name.node) > 0) Log("node " + std::string(1, name.node) + " took back its request");
  }

  void ScanAll() {
    std::vector<std::string> names;
    if (!qp::ListHostDirectory(".", names)) Fail(errno, "read directory", ".");
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) Consider(name);
  }

  void TakeEvents() {
    std::vector<qp::WatchEvent> events;
    if (!qp::ReadWatchEvents(inotify_fd_, events)) Fail(errno, "inotify", ".");
    for (const qp::WatchEvent& event : events) {
      if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        Log("the home directory was removed or moved away");
        Fail(ENOENT, "inotify", ".");
      }
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        ScanAll();
      } else if ((event.mask & IN_CREATE) != 0) {
        // A plain file is looked at when it is closed, once written; what
        // is made whole at once (a link, a pipe, a directory) now.
        const qp::Entry made = qp::LookAtHostEntry(event.name, "open", event.name);
        if (made.there() && !made.file()) Consider(event.name);
      } else if (!event.name.empty()) {
        Consider(event.name);
      }
    }
  }

  void TakeSignal() {
    const int signal_number = qp::ReadStopSignal(signal_fd_);
    if (signal_number < 0) Fail(errno, "signalfd", "CON");
    if (signal_number > 0) {
      Log(std::string("stopping on ") + strsignal(signal_number));
      stopping_ = true;
    }
  }

  // A night that a stopped predecessor let go and never answered: it may
  // have run to its end, so it is answered and never run again.
  void Recover() {
    std::string text;
    const qp::OwnRead outcome = qp::ReadOwnFile(qs::kServeRunFile, 256, text);
    if (outcome == qp::OwnRead::kNotThere) return;
    if (outcome == qp::OwnRead::kOpenFailed) Fail(errno, "open", qs::kServeRunFile);
    const bool read = outcome == qp::OwnRead::kRead;
    char node = 0;
    Identity identity;
    long long dev = 0, ino = 0, mtime = 0, size = 0;
    char stem[16] = {};
    if (read && std::sscanf(text.c_str(), "%c %15s %lld %lld %lld %lld", &node, stem, &dev, &ino, &mtime, &size) == 6) {
      identity = {static_cast<dev_t>(dev), static_cast<ino_t>(ino), mtime, static_cast<off_t>(size)};
      const std::optional<qs::BridgeName> name = qs::ReadBridgeName(std::string(stem) + qs::kRequestExtension);
      const std::string host_name = FindName(std::string(stem) + qs::kRequestExtension);
      qp::Entry named;
      if (name && name->node == node && !host_name.empty()) named = qp::LookAtHostEntry(host_name, "open", host_name);
      if (named.there() && IdentityOf(named.status) == identity && !Answered(*name, named.status, false)) {
        // DUSKSERV.RUN stays for the next start.
        if (!WaitForTheBoard(node)) return;
        Log("node " + std::string(1, node) + "'s night began before the last stop and was not answered: it is " +
            "not run again");
        if (!Answer(*name, {"Node " + std::string(1, node) + ": the night began, but duskwork --serve stopped " +
                                "before it ended.",
                            "Its exit code is not known: the node's sysop log tells how far it came."})) {
          Fail(answer_error_, "write", name->stem + qs::kAnswerExtension);  // DUSKSERV.RUN stays
        }
      }
    }
    qp::UnlinkHostEntry(qs::kServeRunFile, "erase", qs::kServeRunFile);
  }

  // A night let go by a watcher that was killed runs on without it: its
  // node is answered only once the board's lock, which every night holds,
  // is free, so that the node stays in its event until the night is over.
  // False when a stop came first.
  bool WaitForTheBoard(char node) {
    bool told = false;
    for (;;) {
      try {
        qp::BoardLock board;
        if (board.Acquire() != qp::BoardLock::Outcome::kBusy) return true;
      } catch (const qp::DosError&) {
        return true;  // the lock cannot tell: answered as before
      }
      if (!told) {
        Log(std::string("a program holds the board (") + qp::kBoardLockName + "): node " + std::string(1, node) +
            "'s night may still run, and its answer waits for its end");
        told = true;
      }
      struct pollfd fds[1] = {{signal_fd_, POLLIN, 0}};
      const int ready = qp::WaitForInput(fds, 1, 1000);
      if (ready < 0 && errno != EINTR) Fail(errno, "poll", ".");
      if (ready > 0) TakeSignal();
      if (stopping_) return false;
    }
  }

  // What is to run next, run; returns how long to wait for more (-1: until
  // something happens, 0: look again at once).
  int Step() {
    if (pending_.empty()) {
      gathering_ = false;
      return -1;
    }
    // The full night runs first: node 1's, else a night with the packing
    // switch, which is a full run as well and rewrites what every node shares.
    auto full = pending_.find('1');
    for (auto at = pending_.begin(); full == pending_.end() && at != pending_.end(); ++at) {
      if (at->second.pack) full = at;
    }
    if (full != pending_.end()) {
      const char full_node = full->first;
      held_for_full_.clear();
      if (!gathering_ || gathering_for_ != full_node) {
        gathering_ = true;
        gathering_for_ = full_node;
        gather_deadline_ms_ = NowMilliseconds() + static_cast<int64_t>(options_.idle_wait_seconds) * 1000;
        due_ = DueNodes(full_node);
        if (!due_.empty()) {
          Log("node " + std::string(1, full_node) + " asks for the full night: waiting up to " +
              std::to_string(options_.idle_wait_seconds) + " s for " + NodeList(due_) + " to be in the nightly event");
        }
      }
      std::vector<char> missing;
      for (char node : due_) {
        if (pending_.count(node) == 0) missing.push_back(node);
      }
      const int64_t left = gather_deadline_ms_ - NowMilliseconds();
      if (!missing.empty() && left > 0) return static_cast<int>(std::min<int64_t>(left, 60000));
      gathering_ = false;
      if (!missing.empty()) Log("not in the nightly event after " + std::to_string(options_.idle_wait_seconds) +
                                " s: " + NodeList(missing) + "; the full night runs anyway");
      RunNight(full_node, missing);
      return 0;
    }
    gathering_ = false;  // the full night's node took its request back
    auto next = std::min_element(pending_.begin(), pending_.end(),
                                 [](const auto& a, const auto& b) { return a.second.arrival < b.second.arrival; });
    // A node that asks before node 1 waits for it as long as node 1 would
    // wait for the node, so that both are in their events for the full
    // night, where node 1 is due to ask too.
    if (FullNightDue()) {
      const int64_t left = next->second.arrived_ms + static_cast<int64_t>(options_.idle_wait_seconds) * 1000 -
                           NowMilliseconds();
      if (left > 0) {
        if (!held_for_full_.count(next->first)) {
          held_for_full_.insert(next->first);
          Log("node " + std::string(1, next->first) + " waits up to " + std::to_string(options_.idle_wait_seconds) +
              " s for node 1's full night");
        }
        return static_cast<int>(std::min<int64_t>(left, 60000));
      }
    }
    held_for_full_.erase(next->first);
    RunNight(next->first, {});
    return 0;
  }

  // Whether node 1 is still to ask tonight: it has not asked in the last
  // 12 hours, and either --nodes says the nodes are set up or it asked the
  // night before.
  bool FullNightDue() const {
    int64_t asked_at = 0;
    for (const qs::NodeRecord& record : state_) {
      if (record.node == '1') asked_at = record.asked_at;
    }
    const int64_t now = NowSeconds();
    if (asked_at >= now - static_cast<int64_t>(kTonightHours) * 3600) return false;
    return options_.nodes_named || asked_at >= now - static_cast<int64_t>(kRememberedNodeHours) * 3600;
  }

  // The nodes that a full night of `full_node` waits for: node 1 too, for
  // another node's, while node 1's own night is still to come.
  std::vector<char> DueNodes(char full_node) const {
    std::vector<char> due;
    if (full_node != '1' && FullNightDue()) due.push_back('1');
    if (options_.nodes_named) {
      for (char node : options_.nodes) {
        if (node != '1' && node != full_node) due.push_back(node);
      }
      return due;
    }
    const int64_t since = NowSeconds() - static_cast<int64_t>(kRememberedNodeHours) * 3600;
    for (const qs::NodeRecord& record : state_) {
      if (record.node != '1' && record.node != full_node && record.asked_at >= since) due.push_back(record.node);
    }
    return due;
  }

  void RunNight(char node, const std::vector<char>& not_idle) {
    const Pending request = pending_.at(node);
    pending_.erase(node);
    // Still the request that was read, and still unanswered?
    const qp::Entry named = qp::LookAtHostEntry(request.host_name, "open", request.host_name);
    if (!named.there() || !(IdentityOf(named.status) == request.identity)) {
      Consider(request.host_name);
      if (pending_.count(node) == 0) Log("node " + std::string(1, node) + "'s request went before its night ran");
      return;
    }
    const std::string command = CommandOf(node, request.pack);
    std::vector<std::string> argv = {"duskwork", std::string(1, node)};
    if (request.pack) argv.push_back("p");

    // The night's screen goes to a file that has no name: nothing is left
    // behind, and a night whose watcher was killed writes on undisturbed.
    const int output_fd = qp::OpenUnnamedFile(qs::kServeOutputFile);
    if (output_fd < 0) return CannotStart(request, command, errno);
    qp::HeldChild child;
    if (!qp::StartHeld(kOwnProgram, argv, output_fd, child)) {
      const int failure = errno;
      qp::CloseOwnFile(output_fd);
      return CannotStart(request, command, failure);
    }
    const std::string journal = std::string(1, node) + " " + request.name.stem + " " +
                                std::to_string(static_cast<long long>(request.identity.dev)) + " " +
                                std::to_string(static_cast<long long>(request.identity.ino)) + " " +
                                std::to_string(request.identity.mtime_ns) + " " +
                                std::to_string(static_cast<long long>(request.identity.size)) + "\n";
    if (!ReplaceFile(qs::kServeRunFile, "DUSKSERV.RU$", journal)) {
      const int failure = errno;
      qp::Abandon(child);
      int ignored = 0;
      qp::WaitForChild(child.pid, &ignored);
      qp::CloseOwnFile(output_fd);
      return CannotStart(request, command, failure);
    }
    Log("node " + std::string(1, node) + ": running " + command);
    const bool released = qp::Release(child);
    int status = 0;
    pid_t waited;
    do {
      waited = qp::WaitForChild(child.pid, &status);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) Fail(errno, "wait", command);

    std::string output;
    qp::ReadFromStart(output_fd, 1u << 20, output);
    qp::CloseOwnFile(output_fd);
    std::vector<std::string> lines;
    const std::string summary = SummaryLine(output, lines);
    for (const std::string& line : lines) Log("node " + std::string(1, node) + "> " + line);

    std::string outcome;
    if (!released || (WIFEXITED(status) && WEXITSTATUS(status) == 125)) {
      outcome = "could not be started";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      outcome = "could not be started (exec failed)";
    } else if (WIFEXITED(status)) {
      outcome = "ended with exit code " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      outcome = "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    } else {
      outcome = "ended";
    }
    Log("node " + std::string(1, node) + ": " + command + " " + outcome);
    std::vector<std::string> answer = {"Node " + std::string(1, node) + ": " + command + " " + outcome + "."};
    if (!summary.empty()) answer.push_back(summary);
    if (!not_idle.empty()) {
      answer.push_back("Not in the nightly event after " + std::to_string(options_.idle_wait_seconds) +
                       " s: " + NodeList(not_idle) + ".");
    }
    // Without its answer the night stays noted in DUSKSERV.RUN, and the
    // watcher stops rather than note the next one over it: its next start
    // answers this one and never runs it again.
    if (!Answer(request.name, answer)) Fail(answer_error_, "write", request.name.stem + qs::kAnswerExtension);
    if (!qp::UnlinkHostEntry(qs::kServeRunFile, "erase", qs::kServeRunFile)) Fail(ENOENT, "erase", qs::kServeRunFile);
    // Only for the log: a request that cannot be looked at now is looked at
    // again when it changes.
    try {
      const qp::Entry again = qp::LookAtHostEntry(request.host_name, "open", request.host_name);
      if (again.there() && !(IdentityOf(again.status) == request.identity)) {
        Log("node " + std::string(1, node) + " asked again while its night ran: this night's answer is the answer");
      }
    } catch (const qp::DosError&) {
    }
  }

  void CannotStart(const Pending& request, const std::string& command, int error_number) {
    Log("node " + std::string(1, request.name.node) + ": " + command + " could not be started: " +
        ErrorText(error_number));
    Answer(request.name, {"Node " + std::string(1, request.name.node) + ": " + command +
                              " could not be started on the host: " + ErrorText(error_number) + ".",
                          "Nothing was run."});
  }

  ServeOptions options_;
  int inotify_fd_ = -1;
  int signal_fd_ = -1;
  int lock_fd_ = -1;
  std::map<char, Pending> pending_;
  uint64_t arrivals_ = 0;
  std::vector<qs::NodeRecord> state_;
  bool stopping_ = false;
  bool gathering_ = false;
  char gathering_for_ = 0;
  int64_t gather_deadline_ms_ = 0;
  std::vector<char> due_;
  std::set<char> held_for_full_;
  int answer_error_ = 0;
};

}  // namespace

std::string ReadIdleWait(std::string_view text, ServeOptions& options) {
  int seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds < 0 || seconds > 3600) {
    return "--wait takes a number of seconds from 0 to 3600, not \"" + std::string(text) + "\"";
  }
  options.idle_wait_seconds = seconds;
  return {};
}

std::string ReadNodeList(std::string_view text, ServeOptions& options) {
  options.nodes_named = true;
  options.nodes.clear();
  if (text == "none") return {};
  for (char c : text) {
    if (c == ',' || c == ' ') continue;
    if (c < '1' || c > '9') return "--nodes takes the nodes 2 to 9 (\"2,3\"), not \"" + std::string(text) + "\"";
    if (std::find(options.nodes.begin(), options.nodes.end(), c) == options.nodes.end()) options.nodes.push_back(c);
  }
  std::sort(options.nodes.begin(), options.nodes.end());
  return {};
}

int ServeNights(const ServeOptions& options) {
  Server server(options);
  return server.Run();
}

}  // namespace qm
