// Nothing lost: duskwork and the installer under the faults a real board
// meets. A kill at any point of a full run, a full disk, a failing system
// call at any point, and a table of corrupt or hostile inputs: after each,
// every board file holds its old bytes or its new bytes (or a state that the
// crash rules of the rewrite allow), and a second run finishes the job.
//
// The runs go through the faultrun tool, which plans the host layer's seam
// and then runs the program body in process.

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/sweep.h"

namespace {

using qt::BytesOf;

namespace fs = std::filesystem;

using namespace qt::sweep;

// ---------------------------------------------------------------------------
// What a run may leave behind.

constexpr size_t kEntrySize = sizeof(qs::MessageIndexEntry);
constexpr size_t kUserSize = sizeof(qs::UserRecord);
constexpr size_t kDaySize = sizeof(qs::DayStatsRecord);

// The old .MIX with some Active bits cleared, as the trimming leaves it.
bool IsTrimmedFrom(const std::string& now, const std::string& old) {
  if (now.size() != old.size()) return false;
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] == old[i]) continue;
    bool flag_byte = i % kEntrySize == offsetof(qs::MessageIndexEntry, EntryFlags);
    if (!flag_byte || (old[i] & 1) == 0 || (now[i] ^ old[i]) != 1) return false;
  }
  return true;
}

std::vector<std::string> BaseNames(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& [relative, bytes] : tree.files) {
    if (relative.starts_with("BBS/MSGS/") && EndsWith(relative, ".BRD")) {
      names.push_back(relative.substr(0, relative.size() - 4));
    }
  }
  return names;
}

struct Check {
  std::vector<std::string> problems;
  void Fail(std::string text) { problems.push_back(std::move(text)); }
  void OldOrNew(const Tree& now, const Tree& old, const Tree& fresh, const std::string& file) {
    const std::string* n = Find(now, file);
    const std::string* o = Find(old, file);
    const std::string* f = Find(fresh, file);
    if (n == nullptr ? (o == nullptr || f == nullptr) : ((o && *n == *o) || (f && *n == *f))) return;
    Fail(file + (n ? " is neither its old nor its new bytes" : " is missing"));
  }
};

// After a kill or a failed run: every file of the board old or new, or in a
// state that the crash rules allow. The sysop logs rotate file by file and
// are not checked here.
std::vector<std::string> CheckInterrupted(const Tree& now, const Tree& old, const Tree& fresh) {
  Check check;
  check.OldOrNew(now, old, fresh, "BBS/STATUS.DAT");
  check.OldOrNew(now, old, fresh, "BBS/GFILES/ZLOG.DAT");
  check.OldOrNew(now, old, fresh, "BBS/GFILES/USER.LOG");
  check.OldOrNew(now, old, fresh, "BBS/GFILES/BOARDS.DAT");
  check.OldOrNew(now, old, fresh, "BBS/GFILES/NAMES.LST");

  const std::string* users = Find(now, "BBS/GFILES/USER.LST");
  const std::string& old_users = *Find(old, "BBS/GFILES/USER.LST");
  const std::string& new_users = *Find(fresh, "BBS/GFILES/USER.LST");
  if (users == nullptr || users->size() != old_users.size()) {
    check.Fail("BBS/GFILES/USER.LST changed its size");
  } else {
    for (size_t at = 0; at < users->size(); at += kUserSize) {
      auto record = users->substr(at, kUserSize);
      if (record != old_users.substr(at, kUserSize) && record != new_users.substr(at, kUserSize)) {
        check.Fail("USER.LST record " + std::to_string(at / kUserSize) + " is neither old nor new");
      }
    }
  }

  for (const std::string& base : BaseNames(old)) {
    const std::string* old_brd = Find(old, base + ".BRD");
    const std::string* old_mix = Find(old, base + ".MIX");
    const std::string* new_brd = Find(fresh, base + ".BRD");
    const std::string* new_mix = Find(fresh, base + ".MIX");
    if (Find(now, base + ".PKR") != nullptr) {
      // The renames were under way: the next full run completes them, so
      // what counts is the pair they give.
      const std::string* brd = Find(now, base + ".PK1") ? Find(now, base + ".PK1") : Find(now, base + ".BRD");
      const std::string* mix = Find(now, base + ".PK2") ? Find(now, base + ".PK2") : Find(now, base + ".MIX");
      if (!brd || !mix || *brd != *new_brd || *mix != *new_mix) {
        check.Fail(base + ": the marked replacement is not the new pair");
      }
      continue;
    }
    const std::string* brd = Find(now, base + ".BRD");
    const std::string* mix = Find(now, base + ".MIX");
    if (!brd || !mix) {
      check.Fail(base + ": a file of the pair is missing");
    } else if (!(*brd == *new_brd && *mix == *new_mix) && !(*brd == *old_brd && IsTrimmedFrom(*mix, *old_mix))) {
      check.Fail(base + ": neither the old pair (trimmed) nor the new pair");
    }
  }
  return check.problems;
}

// After the second, undisturbed run: the board as one uninterrupted run
// leaves it, apart from the sysop logs (rotated once more), the history
// included: the closed day is in it once.
std::vector<std::string> CheckCompleted(const Tree& now, const Tree& fresh) {
  Check check;
  for (const auto& [file, bytes] : fresh.files) {
    if (file.starts_with("BBS/TRAP/")) continue;
    const std::string* n = Find(now, file);
    if (n == nullptr) {
      check.Fail(file + " is missing");
    } else if (*n != bytes) {
      check.Fail(file + " differs from one uninterrupted run");
    }
  }
  for (const auto& [file, bytes] : now.files) {
    if (!file.starts_with("BBS/TRAP/") && Find(fresh, file) == nullptr) check.Fail(file + " is left over");
  }
  return check.problems;
}

// The sysop logs by DOS name (a rename may respell one in lower case).
std::map<std::string, std::string> LogsOf(const Tree& tree) {
  std::map<std::string, std::string> logs;
  for (const auto& [file, bytes] : tree.files) {
    if (file.starts_with("BBS/TRAP/")) logs[Upper(file)] = bytes;
  }
  return logs;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

// A pristine board, the board after one undisturbed `duskwork 1 p` and after
// a second one on the same date, and the number of seam calls one run makes.
struct Reference {
  Tree before;
  Tree after;
  Tree after_two;
  long calls = 0;
};

Reference MakeReference(const BoardShape& shape) {
  qt::Board board;
  WriteBoard(board, shape);
  Reference reference;
  reference.before = TakeTree(board.root());
  qt::RunResult run = Faultrun(board, DuskworkOptions({"--count"}));
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  reference.calls = CountedCalls(run);
  reference.after = TakeTree(board.root());
  EXPECT_EQ(RunDuskwork(board).exit_code, 0);
  reference.after_two = TakeTree(board.root());
  // The in-process run is the program's own: the built duskwork agrees.
  qt::Board check;
  PutTree(check.root(), reference.before);
  qt::RunResult real = RunDuskwork(check);
  EXPECT_EQ(real.exit_code, 0) << real.out;
  EXPECT_TRUE(CheckCompleted(TakeTree(check.root()), reference.after).empty());
  return reference;
}


// ---------------------------------------------------------------------------
// Kill tests.

// A day of the board's own work on one base: the newest live message
// deleted, and a new message posted after it.
// The new message's id lies above every generated one, whatever a pack
// has dropped.
void AddDayOfBoardWork(std::string& brd, std::string& mix) {
  constexpr uint32_t kNewId = 900000;
  for (size_t at = mix.size() / kEntrySize * kEntrySize; at >= kEntrySize; at -= kEntrySize) {
    auto entry = RecordAt<qs::MessageIndexEntry>(mix, at - kEntrySize);
    if (!entry.EntryFlags.contains(qs::kActive) || entry.HeaderPos.get() == -1) continue;
    entry.EntryFlags.erase(qs::kActive);
    PutRecordAt(mix, at - kEntrySize, entry);
    break;
  }
  const std::string text = "posted the day after the interrupted night";
  const std::string line = std::string(1, '\xff') + static_cast<char>(text.size()) + text;
  auto header = qc::ZeroRecord<qs::MessageHeader>();
  header.TextPos.set(static_cast<int32_t>(brd.size() + sizeof header));
  header.TextLength.set(static_cast<int32_t>(line.size()));
  auto entry = qc::ZeroRecord<qs::MessageIndexEntry>();
  entry.EntryFlags.insert(qs::kActive);
  entry.MessageId.set(kNewId);
  entry.HeaderPos.set(static_cast<int32_t>(brd.size()));
  entry.ReplyToIndex.set(-1);
  brd += BytesOf(header) + line;
  mix += BytesOf(entry);
}

// The bases whose pair the board sees whole after a kill: all but one caught
// between the two renames of its replacement (marker, and .PK1 gone).
std::set<std::string> WholePairs(const Tree& now) {
  std::set<std::string> whole;
  for (const std::string& base : BaseNames(now)) {
    if (Find(now, base + ".PKR") == nullptr || Find(now, base + ".PK1") != nullptr) whole.insert(base);
  }
  return whole;
}

Tree WithDayOfBoardWork(Tree tree, const std::set<std::string>& bases) {
  for (const std::string& base : bases) AddDayOfBoardWork(tree.files[base + ".BRD"], tree.files[base + ".MIX"]);
  return tree;
}

// The board after one uninterrupted night on `before` with the day's work
// done on `bases` first; computed once for each set of bases.
class ReferenceWithWork {
 public:
  explicit ReferenceWithWork(const Tree& before) : before_(before) {}
  Tree For(const std::set<std::string>& bases) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = cache_.find(bases);
    if (it != cache_.end()) return it->second;
    qt::Board board;
    PutTree(board.root(), WithDayOfBoardWork(before_, bases));
    qt::RunResult run = RunDuskwork(board);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    return cache_[bases] = TakeTree(board.root());
  }

 private:
  const Tree& before_;
  std::mutex lock_;
  std::map<std::set<std::string>, Tree> cache_;
};

// The sysop logs after the rerun. A kill before the rotation leaves them as
// one run does; a kill after the packing note as two runs in one night do,
// where the second run reports the day again when the first had not yet
// written STATUS.DAT. A kill inside the rotation leaves each log whole under
// one of its names, and the rerun starts the same fresh log.
std::vector<std::string> CheckLogsAfterRerun(const Tree& killed, const Tree& rerun, const Reference& reference) {
  const std::string current = "BBS/TRAP/S1OP.LOG", closed = "BBS/TRAP/S1OP1.LOG";
  const auto logs = LogsOf(rerun);
  const auto one = LogsOf(reference.after);
  if (LogsOf(killed) == LogsOf(reference.before)) {
    if (logs != one) return {"the sysop logs differ from one run's"};
  } else if (LogsOf(killed) == one) {
    auto reported_again = LogsOf(reference.after_two);
    const std::string day_report = one.at(closed).substr(LogsOf(reference.before).at(current).size());
    reported_again[closed] = one.at(current) + day_report;
    if (logs != LogsOf(reference.after_two) && logs != reported_again) return {"the sysop logs differ from two runs'"};
  } else {
    auto now = logs.find(current);
    if (now == logs.end() || now->second != one.at(current)) return {"the fresh sysop log differs"};
  }
  return {};
}

TEST(KillDuringRun, EveryFileStaysOldOrNewAndASecondRunFinishesTheJob) {
  const BoardShape shape;  // 4 boards and the mail base, 300 entries each, 200 users, 300 days
  const Reference reference = MakeReference(shape);
  ASSERT_GT(reference.calls, 200);
  std::vector<long> points = SpreadPoints(reference.calls, 220);
  // And every link and every removal of a name, with the call after each:
  // the markers, the old pairs' second names and what takes them away.
  {
    qt::Board named;
    PutTree(named.root(), reference.before);
    for (const char* call : {"link", "unlink"}) {
      const qt::RunResult counted = Faultrun(named, DuskworkOptions({"--calls-named", call}));
      std::istringstream numbers(counted.err.substr(counted.err.find(std::string("faultrun: ") + call + " at") + 14 +
                                                    std::strlen(call)));
      for (long n; numbers >> n;) {
        points.push_back(n);
        points.push_back(n + 1);
      }
      PutTree(named.root(), reference.before);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
  }
  ReferenceWithWork with_work(reference.before);

  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<int> killed{0}, survived{0}, in_replacement{0}, history_before_status{0}, mid_renames{0},
      marker_window{0};
  ForEachPoint(points, [&](qt::Board& board, long n) {
    PutTree(board.root(), reference.before);
    qt::RunResult run = Faultrun(board, DuskworkOptions({"--kill-at", std::to_string(n)}));
    std::vector<std::string> problems;
    if (WasKilled(run)) {
      ++killed;
      const Tree now = TakeTree(board.root());
      problems = CheckInterrupted(now, reference.before, reference.after);
      // The narrow windows that the crash rules are about: a base between
      // its marker and its renames, and a history pushed before STATUS.DAT.
      if (std::any_of(now.files.begin(), now.files.end(), [](const auto& f) { return EndsWith(f.first, ".PKR"); })) {
        ++in_replacement;
      }
      if (*Find(now, "BBS/GFILES/ZLOG.DAT") != *Find(reference.before, "BBS/GFILES/ZLOG.DAT") &&
          *Find(now, "BBS/STATUS.DAT") == *Find(reference.before, "BBS/STATUS.DAT")) {
        ++history_before_status;
      }
      // The board works for a day before the next night, on every base it
      // sees whole.
      const std::set<std::string> worked = WholePairs(now);
      if (worked.size() != BaseNames(now).size()) ++mid_renames;
      std::string in_marker_window;
      for (const std::string& base : BaseNames(now)) {
        if (Find(now, base + ".PKR") && Find(now, base + ".PK1") && Find(now, base + ".PK2")) {
          ++marker_window;
          in_marker_window = base;
        }
      }
      PutTree(board.root(), WithDayOfBoardWork(now, worked));
      qt::RunResult again = RunDuskwork(board);
      if (again.exit_code != 0) problems.push_back("the second run ended with " + std::to_string(again.exit_code) + ": " + again.out);
      const Tree rerun = TakeTree(board.root());
      auto completed = CheckCompleted(rerun, with_work.For(worked));
      problems.insert(problems.end(), completed.begin(), completed.end());
      auto logs = CheckLogsAfterRerun(now, rerun, reference);
      problems.insert(problems.end(), logs.begin(), logs.end());
      // Both work files beside the marker: no rename happened, and the old
      // pair, which the board went on using, is the truth.
      if (!problems.empty() && !in_marker_window.empty()) {
        problems.push_back("(" + in_marker_window + " was killed with both work files beside its marker)");
      }
      if (problems.empty()) ++survived;
    } else if (run.exit_code != 0) {
      problems.push_back("ended with " + std::to_string(run.exit_code) + ": " + run.out + run.err);
    }
    if (!problems.empty()) {
      std::lock_guard<std::mutex> guard(lock);
      failures.push_back("kill at call " + std::to_string(n) + ":" + Joined(problems));
    }
  });
  std::cout << "[ figures  ] " << reference.calls << " calls per run; " << killed << " runs killed, " << survived
            << " survived with nothing lost; " << in_replacement << " inside a base's replacement ("
            << marker_window << " with both work files beside the marker, " << mid_renames
            << " between its renames), " << history_before_status
            << " between the history push and STATUS.DAT\n";
  EXPECT_GE(killed.load(), 200);
  EXPECT_TRUE(failures.empty()) << failures.size() << " kills lost data:\n" << Joined(failures);
}

// ---------------------------------------------------------------------------
// A failing system call at every point of a run.

struct Injection {
  std::string errno_name;
  int dos_code;  // what the run must end with; 0 for a short write, which is finished
};

const Injection kInjections[] = {{"EIO", 5}, {"ENOSPC", 101}, {"short", 0}};

std::vector<std::string> FaultrunArgs(long n, const Injection& injection) {
  if (injection.errno_name == "short") return {"--short-write-at", std::to_string(n)};
  return {"--fail-at", std::to_string(n), "--errno", injection.errno_name};
}

std::string RuntimeLine(int code) { return "Runtime error " + std::to_string(code) + " at "; }

TEST(FailingCallDuringRun, DuskworkEndsWithItsErrorAndLosesNothing) {
  const BoardShape shape{.boards = 1, .messages = 12, .users = 4, .history_days = 3, .seed = 11};
  const Reference reference = MakeReference(shape);
  // Every call of the first few hundred (start-up, the logs, the first
  // base), then every fourth: the run makes some 1500 calls, most of them
  // directory lookups, and the whole sweep must stay within minutes.
  std::vector<long> points;
  for (long n = 1; n <= reference.calls + 1; n += n < 300 ? 1 : 4) points.push_back(n);

  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<int> failed_runs{0};
  ForEachPoint(points, [&](qt::Board& board, long n) {
    const Injection& injection = kInjections[n % 3];
    PutTree(board.root(), reference.before);
    qt::RunResult run = Faultrun(board, DuskworkOptions(FaultrunArgs(n, injection)));
    Tree now = TakeTree(board.root());
    std::vector<std::string> problems;
    if (run.exit_code == 0) {
      // Only a failure that the run handles lets it end normally: an
      // unopenable .BRD skips its base; a short write is finished.
      bool handled = run.out.find("Can't Open message base file") != std::string::npos;
      if (!handled) {
        auto completed = CheckCompleted(now, reference.after);
        problems.insert(problems.end(), completed.begin(), completed.end());
      }
    } else {
      ++failed_runs;
      // Two stops are handled before any board file is touched: the drive
      // map or the current directory cannot be read (a setup line, exit 3),
      // and STATUS.DAT cannot be opened (254).
      bool setup_stop = run.exit_code == 3 && run.err.find("QUARNELL_DRIVES") != std::string::npos;
      bool status_unopenable = run.exit_code == 254 && run.out.find("Unable to find STATUS.DAT") != std::string::npos;
      if (!setup_stop && !status_unopenable && (run.exit_code != injection.dos_code ||
                                 run.out.find(RuntimeLine(injection.dos_code)) == std::string::npos)) {
        problems.push_back(injection.errno_name + " ended with " + std::to_string(run.exit_code) + ": " + run.out +
                           run.err);
      }
    }
    auto interrupted = CheckInterrupted(now, reference.before, reference.after);
    problems.insert(problems.end(), interrupted.begin(), interrupted.end());
    // The second run after a failure is costly; a sample of them shows that
    // the next night repairs what the failure left.
    if (run.exit_code != 0 && n % 8 == 0) {
      qt::RunResult again = RunDuskwork(board);
      if (again.exit_code != 0) problems.push_back("the second run ended with " + std::to_string(again.exit_code));
      auto completed = CheckCompleted(TakeTree(board.root()), reference.after);
      problems.insert(problems.end(), completed.begin(), completed.end());
    }
    if (!problems.empty()) {
      std::lock_guard<std::mutex> guard(lock);
      failures.push_back("call " + std::to_string(n) + " (" + injection.errno_name + "):" + Joined(problems));
    }
  });
  std::cout << "[ figures  ] " << reference.calls << " calls per run; failed at " << points.size() << " of them, "
            << failed_runs << " runs ended with an error\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " injected failures lost data:\n" << Joined(failures);
}

// A night that finds no history starts it as a fresh installation's under the
// closed day. A kill at any call, then a rerun, leaves that same history: it
// is never left empty for the rerun to push onto.
TEST(KillDuringRun, AMissingHistoryIsStartedWholeOrNotAtAll) {
  const BoardShape shape{.boards = 1, .messages = 3, .users = 2, .history_days = 0, .seed = 13};
  qt::Board reference_board;
  WriteBoard(reference_board, shape);
  fs::remove(reference_board.Path("BBS/GFILES/ZLOG.DAT"));
  const Tree before = TakeTree(reference_board.root());
  qt::RunResult counted = Faultrun(reference_board, DuskworkOptions({"--count"}));
  ASSERT_EQ(counted.exit_code, 0) << counted.out << counted.err;
  const Tree after = TakeTree(reference_board.root());
  const std::string* history = Find(after, "BBS/GFILES/zlog.dat");
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->size(), 3 * sizeof(qs::DayStatsRecord));
  const std::string expected = *history;

  std::vector<long> points;
  for (long n = 1; n <= CountedCalls(counted); ++n) points.push_back(n);
  std::mutex lock;
  std::vector<std::string> failures;
  ForEachPoint(points, [&](qt::Board& board, long n) {
    PutTree(board.root(), before);
    Faultrun(board, DuskworkOptions({"--kill-at", std::to_string(n)}));
    qt::RunResult rerun = RunDuskwork(board);
    const Tree rerun_tree = TakeTree(board.root());
    const std::string* now = Find(rerun_tree, "BBS/GFILES/zlog.dat");
    if (rerun.exit_code != 0 || now == nullptr || *now != expected) {
      std::lock_guard<std::mutex> guard(lock);
      failures.push_back("kill at call " + std::to_string(n) + ": " +
                         (now ? std::to_string(now->size()) + " bytes" : std::string("no history")));
    }
  });
  EXPECT_TRUE(failures.empty()) << Joined(failures);
}

// ---------------------------------------------------------------------------
// The bad-input table: corrupt or hostile files, one run each.

void EditStatus(const qt::Board& board, const std::function<void(qs::StatusRecord&)>& edit) {
  std::string bytes = board.ReadFile("BBS/STATUS.DAT");
  auto status = RecordAt<qs::StatusRecord>(bytes, 0);
  edit(status);
  board.WriteFile("BBS/STATUS.DAT", BytesOf(status));
}

// The first live entry of BOARD1 (board #1, no message limit), edited.
void EditFirstLive(const qt::Board& board,
                   const std::function<void(qs::MessageIndexEntry&, qs::MessageHeader&, std::string& brd)>& edit) {
  std::string mix = board.ReadFile("BBS/MSGS/BOARD1.MIX");
  std::string brd = board.ReadFile("BBS/MSGS/BOARD1.BRD");
  for (size_t at = 0; at < mix.size(); at += kEntrySize) {
    auto entry = RecordAt<qs::MessageIndexEntry>(mix, at);
    if (!entry.EntryFlags.contains(qs::kActive) || entry.HeaderPos.get() == -1) continue;
    size_t header_at = static_cast<size_t>(entry.HeaderPos.get());
    auto header = RecordAt<qs::MessageHeader>(brd, header_at);
    edit(entry, header, brd);
    PutRecordAt(mix, at, entry);
    if (header_at + sizeof header <= brd.size()) PutRecordAt(brd, header_at, header);
    board.WriteFile("BBS/MSGS/BOARD1.MIX", mix);
    board.WriteFile("BBS/MSGS/BOARD1.BRD", brd);
    return;
  }
  FAIL() << "no live entry in BOARD1";
}

// BOARDS.DAT with a hostile base name first, then BOARD1, and small bases
// where each hostile name would reach if it were opened.
void HostileBaseName(const qt::Board& board, const std::string& name) {
  std::string boards = board.ReadFile("BBS/GFILES/BOARDS.DAT");
  auto hostile = RecordAt<qs::BoardRecord>(boards, 0);
  hostile.BaseName = name;
  board.WriteFile("BBS/GFILES/BOARDS.DAT", BytesOf(hostile) + boards.substr(0, sizeof(qs::BoardRecord)));
  Generator generator(3);
  for (std::string decoy : {"BBS/X", "BBS/MSGS/X", "X", "BBS/MSGS/A B", "BBS/MSGS/C:X"}) {
    auto [brd, mix] = generator.Base(8);
    board.WriteFile(decoy + ".BRD", brd);
    board.WriteFile(decoy + ".MIX", mix);
  }
}

void MakeReadOnly(const qt::Board& board, const std::string& relative) {
  fs::permissions(board.Path(relative), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// What a full run may rewrite when it gets to the end.
const std::vector<std::string> kWholeRun = {"BBS/STATUS.DAT", "BBS/GFILES/USER.LST", "BBS/GFILES/ZLOG.DAT",
                                            "BBS/GFILES/user.log", "BBS/TRAP/", "BBS/MSGS/EMAIL.",
                                            "BBS/MSGS/BOARD1.", "BBS/MSGS/BOARD2."};
// A run stopped in board #1's pack: the logs and the bases packed before it;
// board #1's own .MIX only as trimming leaves it, and its work files.
const std::vector<std::string> kUpToBoard1 = {"BBS/TRAP/", "BBS/MSGS/EMAIL.", "BBS/MSGS/BOARD1.PK"};

struct BadInput {
  std::string name;
  std::function<void(const qt::Board&)> setup;
  int exit_code;
  std::string line;                   // what the sysop sees, in standard output or error
  std::vector<std::string> rewrites;  // path prefixes the run may change
  std::vector<std::pair<std::string, std::string>> env = {};
  std::function<void(const Tree& before, const Tree& after)> check = nullptr;
};

std::vector<BadInput> BadInputs() {
  auto cut_status = [](size_t size) {
    return [size](const qt::Board& board) {
      board.WriteFile("BBS/STATUS.DAT", board.ReadFile("BBS/STATUS.DAT").substr(0, size));
    };
  };
  auto hostile = [](std::string name) { return [name](const qt::Board& board) { HostileBaseName(board, name); }; };
  // The board's line, and below it why the base was passed over.
  auto cant_open = [](const std::string& name) {
    return "Packing Board #1\nCan't Open message base file\nthe base name \"" + name +
           "\" is not a plain DOS file name; this base was not packed\nPacking Board #2\n";
  };
  return {
      {"STATUS.DAT of 0 bytes", cut_status(0), 100, "Runtime error 100 at ", {}},
      {"STATUS.DAT of 100 bytes", cut_status(100), 100, "Runtime error 100 at ", {}},
      {"STATUS.DAT of 5745 bytes", cut_status(5745), 100, "Runtime error 100 at ", {}},
      {"USER.LST with a partial record",
       [](const qt::Board& board) {
         board.WriteFile("BBS/GFILES/USER.LST", board.ReadFile("BBS/GFILES/USER.LST") + std::string(400, '\x5a'));
       },
       0, "Giving users time", kWholeRun, {},
       [](const Tree& before, const Tree& after) {
         const std::string& old = *Find(before, "BBS/GFILES/USER.LST");
         const std::string* now = Find(after, "BBS/GFILES/USER.LST");
         ASSERT_TRUE(now != nullptr);
         ASSERT_EQ(now->size(), old.size());
         EXPECT_EQ(now->substr(now->size() - 400), old.substr(old.size() - 400)) << "the partial tail changed";
       }},
      {"ZLOG.DAT with a partial record",
       [](const qt::Board& board) {
         board.WriteFile("BBS/GFILES/ZLOG.DAT", board.ReadFile("BBS/GFILES/ZLOG.DAT").substr(0, 2 * kDaySize + 20));
       },
       0, "Updating ZLOG.DAT", kWholeRun, {},
       [](const Tree& before, const Tree& after) {
         const std::string& old = *Find(before, "BBS/GFILES/ZLOG.DAT");
         const std::string* now = Find(after, "BBS/GFILES/ZLOG.DAT");
         ASSERT_TRUE(now != nullptr);
         ASSERT_EQ(now->size(), 3 * kDaySize);
         EXPECT_EQ(now->substr(kDaySize), old.substr(0, 2 * kDaySize)) << "a closed day was lost";
       }},
      {"base name ..\\X", hostile("..\\X"), 0, cant_open("..\\X"), kWholeRun},
      {"base name \\X", hostile("\\X"), 0, cant_open("\\X"), kWholeRun},
      {"base name C:X", hostile("C:X"), 0, cant_open("C:X"), kWholeRun},
      {"base name A B", hostile("A B"), 0, cant_open("A B"), kWholeRun},
      {"HeaderPos past the end",
       [](const qt::Board& board) {
         EditFirstLive(board, [](auto& entry, auto&, std::string& brd) {
           entry.HeaderPos.set(static_cast<int32_t>(brd.size() + 1000));
         });
       },
       100, "Runtime error 100 at ", kUpToBoard1},
      {"HeaderPos negative",
       [](const qt::Board& board) { EditFirstLive(board, [](auto& entry, auto&, auto&) { entry.HeaderPos.set(-5); }); },
       100, "Runtime error 100 at ", kUpToBoard1},
      {".BRD cut in a text line",
       [](const qt::Board& board) {
         EditFirstLive(board, [](auto&, auto& header, std::string& brd) {
           brd.resize(static_cast<size_t>(header.TextPos.get()) + 3);
           header.TextLength.set(100);
         });
       },
       100, "Runtime error 100 at ", kUpToBoard1},
      {"TextLength 2^31 - 1",
       [](const qt::Board& board) {
         EditFirstLive(board, [](auto&, auto& header, auto&) { header.TextLength.set(0x7FFFFFFF); });
       },
       100, "Runtime error 100 at ", kUpToBoard1},
      {"TrapPath to a missing directory",
       [](const qt::Board& board) { EditStatus(board, [](qs::StatusRecord& s) { s.TrapPath = "C:\\BBS\\NOTRAP\\"; }); },
       3, "Runtime error 3 at ", {}},
      // Found before anything changes: no log rotated, no base packed.
      {"read-only USER.LST", [](const qt::Board& board) { MakeReadOnly(board, "BBS/GFILES/USER.LST"); }, 5,
       "Runtime error 5 at open C:\\BBS\\GFILES\\USER.LST", {}},
      {"read-only sysop log", [](const qt::Board& board) { MakeReadOnly(board, "BBS/TRAP/S1OP.LOG"); }, 5,
       "Runtime error 5 at append C:\\BBS\\TRAP\\S1OP.LOG", {}},
      {"malformed QUARNELL_DRIVES", [](const qt::Board&) {}, 3, "QUARNELL_DRIVES", {},
       {{"QUARNELL_DRIVES", "C=relative/dir"}}},
  };
}

// DOS names: a rename may respell a file in lower case.
bool MayRewrite(const std::vector<std::string>& rewrites, const std::string& file) {
  return std::any_of(rewrites.begin(), rewrites.end(),
                     [&](const std::string& prefix) { return Upper(file).starts_with(Upper(prefix)); });
}

TEST(BadInput, EachRowEndsAsDocumentedAndTouchesNothingElse) {
  const BoardShape shape{.boards = 2, .messages = 12, .users = 4, .history_days = 3, .seed = 5};
  int rows = 0;
  for (const BadInput& row : BadInputs()) {
    SCOPED_TRACE(row.name);
    ++rows;
    qt::Board board;
    WriteBoard(board, shape);
    row.setup(board);
    const Tree before = TakeTree(board.root());
    qt::RunOptions options;
    options.args = {"1", "p"};
    options.cwd = "BBS";
    options.env = row.env;
    FakeClock(options);
    qt::RunResult run = board.Run("duskwork", options);
    EXPECT_EQ(run.exit_code, row.exit_code) << run.out << run.err;
    std::string seen = run.out + run.err;
    seen.erase(std::remove(seen.begin(), seen.end(), '\r'), seen.end());
    EXPECT_NE(seen.find(row.line), std::string::npos) << "expected \"" << row.line << "\" in:\n" << seen;
    const Tree after = TakeTree(board.root());
    for (const auto& [file, bytes] : before.files) {
      const std::string* now = Find(after, file);
      bool trimmed = file == "BBS/MSGS/BOARD1.MIX" && now && IsTrimmedFrom(*now, bytes);
      if (!MayRewrite(row.rewrites, file) && !trimmed) {
        EXPECT_TRUE(now && *now == bytes) << file << " changed";
      }
    }
    for (const auto& [file, bytes] : after.files) {
      if (!before.files.count(file)) {
        EXPECT_TRUE(MayRewrite(row.rewrites, file)) << file << " was created";
      }
    }
    if (row.check) row.check(before, after);
  }
  std::cout << "[ figures  ] " << rows << " rows of bad input\n";
}

// ---------------------------------------------------------------------------
// Each file and directory the night writes, unwritable for two nights.

// The files of `now` that are not as in `expected` (paths compared as DOS
// names, so a rename's respelling does not count).
std::vector<std::string> Differences(const Tree& now, const Tree& expected, bool with_logs = true) {
  std::map<std::string, std::string> a, b;
  for (const auto& [file, bytes] : now.files) a[Upper(file)] = bytes;
  for (const auto& [file, bytes] : expected.files) b[Upper(file)] = bytes;
  std::vector<std::string> problems;
  for (const auto& [file, bytes] : b) {
    if (!with_logs && file.starts_with("BBS/TRAP/")) continue;
    auto it = a.find(file);
    if (it == a.end()) {
      problems.push_back(file + " is missing");
    } else if (it->second != bytes) {
      problems.push_back(file + " differs");
    }
  }
  for (const auto& [file, bytes] : a) {
    if ((with_logs || !file.starts_with("BBS/TRAP/")) && !b.count(file)) problems.push_back(file + " is left over");
  }
  return problems;
}

// Takes the write permission from a file (the DOS read-only attribute) or a
// directory for as long as it lives. Root writes to a directory whatever its
// mode, so there the directory is made immutable instead. With `attribute`
// ('i' immutable, 'a' append-only) a file gets that attribute instead of
// losing its write bit (root only).
class Unwritable {
 public:
  explicit Unwritable(std::string host_path, char attribute = 0)
      : path_(std::move(host_path)), directory_(fs::is_directory(path_)), attribute_(attribute) {
    Set(false);
  }
  ~Unwritable() { Restore(); }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  void Restore() {
    if (!restored_) Set(true);
    restored_ = true;
  }

 private:
  void Set(bool writable) {
    if ((directory_ && ::geteuid() == 0) || attribute_ != 0) {
      const char flag = attribute_ != 0 ? attribute_ : 'i';
      const std::string command = std::string("chattr ") + (writable ? '-' : '+') + flag + " '" + path_ + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      return;
    }
    fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    writable ? fs::perm_options::add : fs::perm_options::remove);
  }
  std::string path_;
  bool directory_;
  char attribute_;
  bool restored_ = false;
};

struct UnwritableRow {
  std::string name;
  std::string relative;                     // the file or directory made unwritable
  std::string extra_file;                   // created on the board first, when not empty
  int exit_code;                            // of each of the two nights
  std::string named;                        // what the output names
  bool skipped = false;                     // a base the pack passes over: those nights finish
  char attribute = 0;                       // a file attribute in place of the read-only bit
  std::string planted_directory = "";       // made on the board after the good night, removed to restore
  std::string second_file = "";             // created on the board first too, when not empty
};

TEST(UnwritableFile, TwoNightsChangeNothingAndTheNextIsOneGoodNight) {
  const BoardShape shape{.boards = 2, .messages = 12, .users = 4, .history_days = 3, .seed = 31};
  const UnwritableRow rows[] = {
      {"home directory", "BBS", "", 5, "C:\\BBS\\DUSKWORK.LCK"},
      {"STATUS.DAT", "BBS/STATUS.DAT", "", 254, "Unable to find STATUS.DAT"},
      {"USER.LST", "BBS/GFILES/USER.LST", "", 5, "C:\\BBS\\GFILES\\USER.LST"},
      {"ZLOG.DAT", "BBS/GFILES/ZLOG.DAT", "", 5, "C:\\BBS\\GFILES\\ZLOG.DAT"},
      {"USER.LOG", "BBS/GFILES/USER.LOG", "BBS/GFILES/USER.LOG", 5, "C:\\BBS\\GFILES\\USER.LOG"},
      {"current sysop log", "BBS/TRAP/S1OP.LOG", "", 5, "C:\\BBS\\TRAP\\S1OP.LOG"},
      {"numbered sysop log", "BBS/TRAP/S1OP3.LOG", "BBS/TRAP/S1OP3.LOG", 5, "C:\\BBS\\TRAP\\S1OP3.LOG"},
      {"MSGS", "BBS/MSGS", "", 5, "C:\\BBS\\MSGS\\"},
      {"a base", "BBS/MSGS/BOARD1.BRD", "", 0, "Packing Board #1\nCan't Open message base file", true},
      {"a base's index", "BBS/MSGS/BOARD1.MIX", "", 5, "C:\\BBS\\MSGS\\BOARD1.MIX"},
      {"immutable ZLOG.DAT", "BBS/GFILES/ZLOG.DAT", "", 5, "C:\\BBS\\GFILES\\ZLOG.DAT", false, 'i'},
      {"immutable USER.LOG", "BBS/GFILES/USER.LOG", "BBS/GFILES/USER.LOG", 5, "C:\\BBS\\GFILES\\USER.LOG", false,
       'i'},
      {"append-only sysop log", "BBS/TRAP/S1OP.LOG", "", 5, "C:\\BBS\\TRAP\\S1OP.LOG", false, 'a'},
      {"immutable closed sysop log", "BBS/TRAP/S1OP1.LOG", "", 5, "C:\\BBS\\TRAP\\S1OP1.LOG", false, 'i'},
      {"immutable base index", "BBS/MSGS/BOARD1.MIX", "", 5, "C:\\BBS\\MSGS\\BOARD1.MIX", false, 'i'},
      // Each of these used to cost a change before the stop: the oldest
      // closed log erased and the rest shifted, the bases before it packed,
      // or a temporary file or the lock file left behind.
      {"append-only closed sysop log", "BBS/TRAP/S1OP2.LOG", "BBS/TRAP/S1OP2.LOG", 5, "C:\\BBS\\TRAP\\S1OP2.LOG",
       false, 'a', "", "BBS/TRAP/S1OP3.LOG"},
      {"immutable work file of a base", "BBS/MSGS/BOARD2.PK2", "BBS/MSGS/BOARD2.PK2", 5,
       "C:\\BBS\\MSGS\\BOARD2.PK2", false, 'i'},
      {"a directory under a base's marker", "", "", 5, "C:\\BBS\\MSGS\\BOARD2.PKR", false, 0, "BBS/MSGS/BOARD2.PKR"},
      {"append-only home directory", "BBS", "", 5, "C:\\BBS\\DUSKWORK.LCK", false, 'a'},
      {"append-only GFILES", "BBS/GFILES", "", 5, "C:\\BBS\\GFILES\\", false, 'a'},
      {"append-only MSGS", "BBS/MSGS", "", 5, "C:\\BBS\\MSGS\\", false, 'a'},
      {"append-only TRAP", "BBS/TRAP", "", 5, "C:\\BBS\\TRAP\\", false, 'a'},
  };
  for (const UnwritableRow& row : rows) {
    SCOPED_TRACE(row.name);
    // File attributes are root's to set.
    if (row.attribute != 0 && ::geteuid() != 0) continue;
    qt::Board board;
    WriteBoard(board, shape);
    if (!row.extra_file.empty()) board.WriteFile(row.extra_file, "from an earlier day\r\n");
    if (!row.second_file.empty()) board.WriteFile(row.second_file, "from the oldest day\r\n");
    const Tree prepared = TakeTree(board.root());
    qt::Board good_board;
    PutTree(good_board.root(), prepared);
    ASSERT_EQ(RunDuskwork(good_board).exit_code, 0);
    const Tree good = TakeTree(good_board.root());

    std::optional<Unwritable> unwritable;
    if (!row.relative.empty()) unwritable.emplace(board.Path(row.relative), row.attribute);
    if (!row.planted_directory.empty()) fs::create_directory(board.Path(row.planted_directory));
    for (int night = 1; night <= 2; ++night) {
      qt::RunResult run = RunDuskwork(board);
      std::string seen = run.out + run.err;
      seen.erase(std::remove(seen.begin(), seen.end(), '\r'), seen.end());
      EXPECT_EQ(run.exit_code, row.exit_code) << "night " << night << ":\n" << seen;
      EXPECT_NE(seen.find(row.named), std::string::npos) << "night " << night << ":\n" << seen;
      if (!row.skipped) {
        EXPECT_EQ(Joined(Differences(TakeTree(board.root()), prepared)), "") << "night " << night;
      }
    }
    if (unwritable) unwritable->Restore();
    if (!row.planted_directory.empty()) fs::remove(board.Path(row.planted_directory));
    qt::RunResult run = RunDuskwork(board);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The nights that passed a base over rotated the logs too.
    EXPECT_EQ(Joined(Differences(TakeTree(board.root()), good, !row.skipped)), "");
  }
}

// ---------------------------------------------------------------------------
// Two nights started together (cron and a hand run).

TEST(TwoRunsAtOnce, OneCompletesTheOtherRefusesAndTheBoardIsOneRun) {
  const BoardShape shape{.boards = 4, .messages = 300, .users = 200, .history_days = 30, .seed = 41};
  const Reference reference = MakeReference(shape);
  constexpr int kRounds = 20;
  int refused = 0, one_after_the_other = 0;
  std::vector<std::string> failures;
  qt::Board board;
  for (int round = 0; round < kRounds; ++round) {
    PutTree(board.root(), reference.before);
    std::atomic<int> ready{0};
    qt::RunResult results[2];
    auto start = [&](int i) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      results[i] = RunDuskwork(board);
    };
    std::thread first(start, 0), second(start, 1);
    first.join();
    second.join();
    std::vector<std::string> problems;
    const int completed = (results[0].exit_code == 0) + (results[1].exit_code == 0);
    if (completed == 2) {
      // The second started after the first had ended: two runs in one night.
      ++one_after_the_other;
      problems = Differences(TakeTree(board.root()), reference.after_two);
    } else if (completed == 1) {
      const qt::RunResult& other = results[0].exit_code == 0 ? results[1] : results[0];
      if (other.exit_code != 253 || other.out.find("Another DUSKWORK run holds this board") == std::string::npos) {
        problems.push_back("the other run ended with " + std::to_string(other.exit_code) + ": " + other.out);
      }
      ++refused;
      auto differences = Differences(TakeTree(board.root()), reference.after);
      problems.insert(problems.end(), differences.begin(), differences.end());
    } else {
      problems.push_back("neither run completed: " + results[0].out + results[1].out);
    }
    if (!problems.empty()) failures.push_back("round " + std::to_string(round) + ":" + Joined(problems));
  }
  std::cout << "[ figures  ] " << kRounds << " rounds: " << refused << " with one run refused, "
            << one_after_the_other << " one after the other\n";
  EXPECT_GT(refused, 0) << "the runs never overlapped";
  EXPECT_TRUE(failures.empty()) << Joined(failures);
}

// A night held at its first rename (strace delays the call by seconds) while
// its lock file is removed, as a sysop who takes it for one left by a killed
// run would: a second night still finds the board taken, and the first
// finishes as one good night. Before, the second ran a whole night beside it.
TEST(TwoRunsAtOnce, RemovingTheLockFileDuringANightLetsNoSecondNightIn) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  const BoardShape shape{.boards = 2, .messages = 12, .users = 4, .history_days = 3, .seed = 43};
  const Reference reference = MakeReference(shape);
  qt::Board board;
  PutTree(board.root(), reference.before);
  qt::RunOptions held;
  // The clock is faked for the night only: strace times its delay by it.
  held.args = {"-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
               "inject=rename,renameat,renameat2:delay_enter=4000000:when=1", "-E", "LD_PRELOAD=" + qt::FakeTimeLibrary(),
               qt::ProgramPath("duskwork"), "1", "p"};
  held.cwd = board.Path("BBS");
  // The leak check of a sanitizer build cannot run under a tracer.
  held.env = {{"QUARNELL_DRIVES", board.drives()},
              {"LD_PRELOAD", ""},
              {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
  FakeClock(held);
  qt::RunResult first;
  std::thread night([&] { first = qt::RunProgram("/usr/bin/strace", held); });
  const fs::path lock = board.Path("BBS/DUSKWORK.LCK");
  for (int wait = 0; wait < 300 && !fs::exists(lock); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool removed = fs::remove(lock);
  const qt::RunResult second = RunDuskwork(board);
  night.join();
  ASSERT_TRUE(removed) << "the first night never took its lock: " << first.out << first.err;
  EXPECT_EQ(second.exit_code, 253) << second.out;
  EXPECT_NE(second.out.find("Another DUSKWORK run holds this board"), std::string::npos) << second.out;
  EXPECT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(Joined(Differences(TakeTree(board.root()), reference.after)), "");
}

// ---------------------------------------------------------------------------
// The installer under failing calls.

const std::string kEveryDefault(9, '\r');

qt::RunOptions InstallOptions(std::vector<std::string> faultrun_args, std::string keys) {
  qt::RunOptions options;
  options.args = std::move(faultrun_args);
  options.args.push_back("install");
  options.cwd = "BBS";
  FakeClock(options);
  options.stdin_bytes = std::move(keys);
  return options;
}

// Where a file of the finished installation may also stand while the run is
// under way: in the start directory, before it is moved.
// SHORTMSG.DAT holds the time of the install, which faketime lets run on.
bool IsSomeFinishedFile(const Tree& finished, const std::string& file, const std::string& bytes) {
  std::string name = Upper(fs::path(file).filename().string());
  for (const auto& [path, finished_bytes] : finished.files) {
    if (Upper(fs::path(path).filename().string()) != name) continue;
    if (finished_bytes == bytes || (name == "SHORTMSG.DAT" && finished_bytes.size() == bytes.size())) return true;
  }
  return false;
}

// Fails calls spread over a whole install (every call of the first 150,
// then every 40th: an install makes some 6000 calls, most of them directory
// lookups, and each run takes a tenth of a second). Every run must end with its run-time error, a move
// line or a directory's error line; with `whole_files`, every file left must
// also be a whole file of the finished installation.
void SweepInstall(bool whole_files) {
  qt::Board reference_board;
  reference_board.MakeDirs("BBS");
  const Tree empty = TakeTree(reference_board.root());
  qt::RunResult reference_run = Faultrun(reference_board, InstallOptions({"--count"}, kEveryDefault));
  ASSERT_EQ(reference_run.exit_code, 0) << reference_run.out << reference_run.err;
  const long calls = CountedCalls(reference_run);
  const Tree finished = TakeTree(reference_board.root());
  ASSERT_GT(calls, 0);

  std::vector<long> points;
  for (long n = 1; n <= calls + 1; n += n < 150 ? 1 : 40) points.push_back(n);
  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<int> failed_runs{0};
  ForEachPoint(points, [&](qt::Board& board, long n) {
    const Injection& injection = kInjections[n % 3];
    PutTree(board.root(), empty);
    qt::RunResult run = Faultrun(board, InstallOptions(FaultrunArgs(n, injection), kEveryDefault));
    std::vector<std::string> problems;
    bool runtime_error =
        run.exit_code == injection.dos_code && run.out.find(RuntimeLine(injection.dos_code)) != std::string::npos;
    bool move_failed = run.exit_code == 0 && run.out.find("Move failed!!") != std::string::npos;
    bool setup_stop = run.exit_code == 3 && run.err.find("QUARNELL_DRIVES") != std::string::npos;
    bool directory_failed = run.exit_code == 1;  // its error line, before any data file
    if (run.exit_code != 0) ++failed_runs;
    if (run.exit_code == 0 && !move_failed && injection.dos_code != 0) {
      problems.push_back(injection.errno_name + " was not reported:\n" + run.out);
    } else if (run.exit_code != 0 && !runtime_error && !setup_stop && !directory_failed) {
      problems.push_back(injection.errno_name + " ended with " + std::to_string(run.exit_code) + ": " + run.out +
                         run.err);
    }
    if (whole_files) {
      for (const auto& [file, bytes] : TakeTree(board.root()).files) {
        // The board's lock file, empty, stays when taking the lock fails
        // after it was made, as with a night; the next run removes it.
        if (file == "BBS/DUSKWORK.LCK" && bytes.empty()) continue;
        // The installer's record of a run that had finished, when its
        // removal failed: the next run removes it and goes on.
        if (file == "BBS/INSTALL.JNL" && EndsWith(bytes, "\nC\n") && run.exit_code == 0) continue;
        if (!IsSomeFinishedFile(finished, file, bytes)) problems.push_back(file + " is not a whole file of the installation");
      }
    }
    if (!problems.empty()) {
      std::lock_guard<std::mutex> guard(lock);
      failures.push_back("call " + std::to_string(n) + " (" + injection.errno_name + "):" + Joined(problems));
    }
  });
  std::cout << "[ figures  ] " << calls << " calls per install; failed at " << points.size() << " of them, "
            << failed_runs << " runs ended with an error\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " injected failures:\n" << Joined(failures);
}

TEST(FailingCallDuringInstall, EndsWithItsErrorOrItsMoveLine) { SweepInstall(false); }

// A failed call never leaves a half-written file: the default writers write
// through a replacement, and the mover copies through one.
TEST(FailingCallDuringInstall, LeavesNoHalfFile) { SweepInstall(true); }

// An earlier installation, and the operator who answers the warning with
// Enter (No): whatever call fails, its STATUS.DAT is never replaced.
//
// Only a missing or read-only status.dat means no earlier installation, so a
// failing probe never skips the warning.
TEST(FailingCallDuringInstall, AnEarlierInstallationIsNeverOverwrittenUnasked) {
  qt::Board reference_board;
  reference_board.MakeDirs("BBS");
  Generator generator(9);
  reference_board.WriteFile("BBS/STATUS.DAT", BytesOf(BoardStatus(generator)));
  const Tree earlier = TakeTree(reference_board.root());
  qt::RunResult reference_run = Faultrun(reference_board, InstallOptions({"--count"}, "\r" + kEveryDefault));
  ASSERT_EQ(reference_run.exit_code, 1) << reference_run.out;
  const long calls = CountedCalls(reference_run);

  std::vector<std::string> failures;
  qt::Board board;
  for (long n = 1; n <= calls + 1; ++n) {
    PutTree(board.root(), earlier);
    qt::RunResult run = Faultrun(board, InstallOptions({"--fail-at", std::to_string(n), "--errno", "EIO"}, "\r" + kEveryDefault));
    const Tree now = TakeTree(board.root());
    const std::string* status = Find(now, "BBS/STATUS.DAT");
    if (status == nullptr || *status != *Find(earlier, "BBS/STATUS.DAT")) {
      failures.push_back("call " + std::to_string(n) + ": STATUS.DAT replaced; the run ended with " +
                         std::to_string(run.exit_code));
    }
  }
  EXPECT_TRUE(failures.empty()) << Joined(failures);
}

// ---------------------------------------------------------------------------
// A full disk: the file-size limit lowered, SIGXFSZ ignored, so that the
// write fails with EFBIG as it would with ENOSPC.

qt::RunResult RunWithFileLimit(const qt::Board& board, int blocks, std::vector<std::string> command,
                               std::optional<std::string> keys = std::nullopt) {
  qt::RunOptions options;
  options.args = {"-c", "ulimit -f " + std::to_string(blocks) + " && trap '' XFSZ && exec \"$@\"", "sh",
                  qt::ProgramPath(command[0])};
  options.args.insert(options.args.end(), command.begin() + 1, command.end());
  options.cwd = board.Path("BBS");
  options.env = {{"QUARNELL_DRIVES", board.drives()}};
  FakeClock(options);
  options.stdin_bytes = std::move(keys);
  return qt::RunProgram("/bin/sh", options);
}

TEST(FullDisk, DuskworkEndsWithError101AndLosesNothing) {
  struct Case {
    BoardShape shape;
    int blocks;  // of 512 bytes
    const char* where;
  };
  const Case cases[] = {
      {{.boards = 2, .messages = 12, .users = 4, .history_days = 3, .seed = 21}, 8, "a base's work file"},
      {{.boards = 2, .messages = 60, .users = 4, .history_days = 3, .seed = 22}, 40, "a later base's work file"},
      {{.boards = 1, .messages = 1, .users = 3, .history_days = 2, .seed = 23}, 10, "STATUS.$$$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const Reference reference = MakeReference(c.shape);
    qt::Board board;
    PutTree(board.root(), reference.before);
    qt::RunResult run = RunWithFileLimit(board, c.blocks, {"duskwork", "1", "p"});
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    EXPECT_NE(run.out.find(RuntimeLine(101)), std::string::npos) << run.out;
    EXPECT_EQ(Joined(CheckInterrupted(TakeTree(board.root()), reference.before, reference.after)), "");
    qt::RunResult again = RunDuskwork(board);
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(Joined(CheckCompleted(TakeTree(board.root()), reference.after)), "");
  }
}

// A full disk during an install: status.dat, voting.dat and the copies are
// whole or absent.
TEST(FullDisk, InstallerEndsWithError101OrItsMoveLineAndLeavesNoHalfFile) {
  qt::Board reference_board;
  reference_board.MakeDirs("BBS");
  ASSERT_EQ(Faultrun(reference_board, InstallOptions({}, kEveryDefault)).exit_code, 0);
  const Tree finished = TakeTree(reference_board.root());
  for (int blocks : {1, 8, 16}) {
    SCOPED_TRACE(std::to_string(blocks) + " blocks");
    qt::Board board;
    board.MakeDirs("BBS");
    qt::RunResult run = RunWithFileLimit(board, blocks, {"quarnell-install"}, kEveryDefault);
    bool error_101 = run.exit_code == 101 && run.out.find(RuntimeLine(101)) != std::string::npos;
    bool move_failed = run.exit_code == 0 && run.out.find("Move failed!!") != std::string::npos;
    EXPECT_TRUE(error_101 || move_failed) << run.exit_code << "\n" << run.out << run.err;
    for (const auto& [file, bytes] : TakeTree(board.root()).files) {
      EXPECT_TRUE(IsSomeFinishedFile(finished, file, bytes)) << file << " is not a whole file of the installation";
    }
  }
}

}  // namespace
