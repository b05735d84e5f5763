// standin: a stand-in for a node of the board at work beside a night. Until
// it gets SIGTERM (or after a number of actions), it does, at random moments
// a few milliseconds apart, what a node does to the files a night rewrites:
//
//   standin HOME SEED BASE...
//
//   - posts a message to one of the bases: opens BASE.BRD and BASE.MIX in
//     MSGS for reading and writing, appends the header and text to the .BRD
//     and the index entry to the .MIX, closes both;
//   - counts a call into STATUS.DAT: opens it, reads the record, adds one to
//     the day's calls, writes it back in place, closes it;
//   - rewrites user record 1 of GFILES\USER.LST in place: adds one to the
//     32-bit counter at the start of its last block and takes a minute off
//     its time for today;
//   - appends a line to the callers log GFILES\USER.LOG;
//   - appends a line to node 2's sysop log TRAP\S2OP.LOG when it is there.
//
// Each action goes through opens and closes of its own, as a DOS program
// under the emulator does. At the end it prints what it did, one line each:
//   posted BASE TEXT / calls N / user N / logged TEXT / noted TEXT / longest-open-wait-ms N
// HOME is the host directory of STATUS.DAT; MSGS and GFILES lie below it.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/recordfile.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/messagebases.h"

namespace {

volatile sig_atomic_t stop = 0;
extern "C" void Stop(int) { stop = 1; }

using Clock = std::chrono::steady_clock;
double longest_wait_ms = 0;

// An open, timed: a night that holds a lease on the file makes it wait.
int TimedOpen(const std::string& path, int flags) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), flags, 0644);
  const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (waited > longest_wait_ms) longest_wait_ms = waited;
  return fd;
}

bool WriteAt(int fd, const std::string& bytes, off_t at) {
  return ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

template <typename Record>
bool ReadAt(int fd, Record& record, off_t at) {
  return ::pread(fd, &record, sizeof record, at) == static_cast<ssize_t>(sizeof record);
}

off_t SizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

// A message appended as the board appends one: its header and text at the
// end of the .BRD, its entry at the end of the .MIX.
bool Post(const std::string& msgs, const std::string& base, const std::string& text) {
  const int brd = TimedOpen(msgs + base + ".BRD", O_RDWR);
  const int mix = TimedOpen(msgs + base + ".MIX", O_RDWR);
  bool ok = brd >= 0 && mix >= 0;
  if (ok) {
    const off_t brd_end = SizeOf(brd), mix_end = SizeOf(mix);
    qt::bases::Message message;
    message.id = static_cast<uint32_t>(mix_end / static_cast<off_t>(sizeof(qs::MessageIndexEntry))) + 1;
    message.lines = {text};
    qt::bases::BaseBytes bytes = qt::bases::Build({message});
    // Build places the header at 0: moved to the end of this .BRD.
    auto entry = qc::ZeroRecord<qs::MessageIndexEntry>();
    std::memcpy(&entry, bytes.mix.data(), sizeof entry);
    entry.HeaderPos.set(static_cast<int32_t>(brd_end));
    auto header = qc::ZeroRecord<qs::MessageHeader>();
    std::memcpy(&header, bytes.brd.data(), sizeof header);
    header.TextPos.set(static_cast<int32_t>(brd_end + static_cast<off_t>(sizeof header)));
    std::memcpy(bytes.brd.data(), &header, sizeof header);
    ok = WriteAt(brd, bytes.brd, brd_end) && WriteAt(mix, qt::BytesOf(entry), mix_end);
  }
  if (brd >= 0) ::close(brd);
  if (mix >= 0) ::close(mix);
  return ok;
}

bool CountCall(const std::string& home) {
  const int fd = TimedOpen(home + "STATUS.DAT", O_RDWR);
  if (fd < 0) return false;
  qs::StatusRecord status;
  bool ok = ReadAt(fd, status, 0);
  if (ok) {
    status.TodayStats.Calls.set(static_cast<int16_t>(status.TodayStats.Calls.get() + 1));
    ok = WriteAt(fd, qt::BytesOf(status), 0);
  }
  ::close(fd);
  return ok;
}

bool RewriteUser(const std::string& gfiles) {
  const int fd = TimedOpen(gfiles + "USER.LST", O_RDWR);
  if (fd < 0) return false;
  qs::UserRecord user;
  const off_t at = sizeof user;  // record 1, the first user
  bool ok = ReadAt(fd, user, at);
  if (ok) {
    uint32_t counter = 0;
    std::memcpy(&counter, user.BlockI, sizeof counter);
    ++counter;
    std::memcpy(user.BlockI, &counter, sizeof counter);
    user.TimeToday.set(static_cast<int16_t>(user.TimeToday.get() - 1));
    ok = WriteAt(fd, qt::BytesOf(user), at);
  }
  ::close(fd);
  return ok;
}

bool LogCaller(const std::string& gfiles, const std::string& line) {
  const int fd = TimedOpen(gfiles + "USER.LOG", O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const std::string bytes = line + "\r\n";
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

bool NoteInSysopLog(const std::string& trap, const std::string& line) {
  const int fd = TimedOpen(trap + "S2OP.LOG", O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const std::string bytes = line + "\r\n";
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: standin HOME SEED BASE...\n");
    return 2;
  }
  ::signal(SIGTERM, Stop);
  const std::string home = std::string(argv[1]) + "/";
  const std::string msgs = home + "MSGS/", gfiles = home + "GFILES/";
  std::mt19937 random(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  const std::vector<std::string> bases(argv + 3, argv + argc);
  std::vector<std::string> done;
  int calls = 0, users = 0;
  for (int k = 1; !stop; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 20));
    const std::string text = "STANDIN " + std::string(argv[2]) + "-" + std::to_string(k);
    switch (random() % 5) {
      case 0: {
        const std::string& base = bases[random() % bases.size()];
        if (Post(msgs, base, text)) done.push_back("posted " + base + " " + text);
        break;
      }
      case 1:
        calls += CountCall(home);
        break;
      case 2:
        users += RewriteUser(gfiles);
        break;
      case 3:
        if (LogCaller(gfiles, text)) done.push_back("logged " + text);
        break;
      case 4:
        if (NoteInSysopLog(home + "TRAP/", text)) done.push_back("noted " + text);
        break;
    }
  }
  for (const std::string& line : done) std::printf("%s\n", line.c_str());
  std::printf("calls %d\nuser %d\nlongest-open-wait-ms %d\n", calls, users, static_cast<int>(longest_wait_ms));
  return 0;
}
