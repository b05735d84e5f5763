// The night's plans against the night itself. For each kind of night, the
// files whose state the night changed are all named by the plans made from
// the same board, the keep step kept exactly those, and each file the plans
// say the night proves, made unwritable, stops the night before its first
// change; a directory the check says a kind of run stops in does stop it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/asciitext.h"
#include "platform/dospath.h"
#include "store/keptnights.h"
#include "store/msgbase.h"
#include "store/nightplan.h"
#include "store/status.h"
#include "tests/support/board.h"
#include "tests/support/sweep.h"

namespace {

namespace fs = std::filesystem;
using namespace qt::sweep;
using qt::BytesOf;

// This process's DOS layer on the board, in its home directory, for the
// length of a scope.
class OnBoard {
 public:
  explicit OnBoard(const qt::Board& board) : old_directory_(fs::current_path()) {
    if (const char* old = std::getenv("QUARNELL_DRIVES")) old_drives_ = old;
    ::setenv("QUARNELL_DRIVES", board.drives().c_str(), 1);
    fs::current_path(board.Path("BBS"));
    qp::ResetActiveDrives();
    qp::ForgetHostNames();
  }
  ~OnBoard() {
    fs::current_path(old_directory_);
    if (old_drives_) {
      ::setenv("QUARNELL_DRIVES", old_drives_->c_str(), 1);
    } else {
      ::unsetenv("QUARNELL_DRIVES");
    }
    qp::ResetActiveDrives();
    qp::ForgetHostNames();
  }
  OnBoard(const OnBoard&) = delete;
  OnBoard& operator=(const OnBoard&) = delete;

 private:
  fs::path old_directory_;
  std::optional<std::string> old_drives_;
};

// "C:\BBS\TRAP\S1OP.LOG" -> "BBS/TRAP/S1OP.LOG", as the snapshots name files.
std::string Relative(const std::string& dos_path) {
  std::string full = qp::FullDosPath(dos_path).substr(3);
  for (char& c : full) c = c == '\\' ? '/' : c;
  return qp::AsciiUpper(full);
}

struct FileLook {
  ino_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  std::string bytes;
  bool operator==(const FileLook&) const = default;
};

// Every file of the board but the kept nights, by upper-case relative path.
std::map<std::string, FileLook> Look(const qt::Board& board) {
  std::map<std::string, FileLook> files;
  for (const auto& item : fs::recursive_directory_iterator(board.root())) {
    const std::string name = qp::AsciiUpper(fs::relative(item.path(), board.root()).string());
    if (name.starts_with("BBS/NIGHTS") || !item.is_regular_file()) continue;
    struct stat status {};
    EXPECT_EQ(::lstat(item.path().c_str(), &status), 0);
    files[name] = {status.st_ino, status.st_size,
                   static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                   board.ReadFile(fs::relative(item.path(), board.root()).string())};
  }
  return files;
}

std::set<std::string> Changed(const std::map<std::string, FileLook>& before,
                              const std::map<std::string, FileLook>& after) {
  std::set<std::string> changed;
  for (const auto& [name, look] : before) {
    auto it = after.find(name);
    if (it == after.end() || !(it->second == look)) changed.insert(name);
  }
  for (const auto& [name, look] : after) {
    if (!before.contains(name)) changed.insert(name);
  }
  return changed;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\n  " + name;
  return text;
}

// A file without its write bits, or a directory made immutable, for the
// length of a scope.
class Unwritable {
 public:
  explicit Unwritable(std::string host_path) : path_(std::move(host_path)), directory_(fs::is_directory(path_)) {
    Set(false);
  }
  ~Unwritable() { Set(true); }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

 private:
  void Set(bool writable) {
    if (directory_) {
      const std::string command = std::string("chattr ") + (writable ? "-i" : "+i") + " '" + path_ + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      return;
    }
    fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    writable ? fs::perm_options::add : fs::perm_options::remove);
  }
  std::string path_;
  bool directory_;
};

struct Night {
  std::vector<std::string> args;  // after --keep 1
  bool full_run = true;
  bool packing = false;
};

qs::StatusRecord StatusOf(const qt::Board& board) {
  return RecordAt<qs::StatusRecord>(board.ReadFile("BBS/STATUS.DAT"), 0);
}

// The plans of the night as the board stands, made here, and the files they
// name by relative path.
struct Planned {
  std::vector<qs::StepPlan> plans;
  std::map<std::string, const qs::PlannedFile*> files;  // the first entry of each name
  std::map<const qs::PlannedFile*, std::string> name_of;
};

void PlanOnBoard(const qt::Board& board, const Night& night, char node, Planned& planned) {
  OnBoard on(board);
  const qs::StatusRecord status = StatusOf(board);
  planned.plans = qs::PlanNight({.status = status,
                                 .node = node,
                                 .full_run = night.full_run,
                                 .packing = night.packing,
                                 .rollover_due = status.LastRunDate.str() != qt::kToday});
  for (const qs::StepPlan& plan : planned.plans) {
    for (const qs::PlannedFile& file : plan.files) {
      const std::string name = Relative(file.dos_path);
      planned.files.emplace(name, &file);
      planned.name_of[&file] = name;
    }
  }
}

std::set<std::string> KeptFiles(const qt::Board& board) {
  OnBoard on(board);
  std::set<std::string> kept;
  const std::optional<qs::KeptNight> night = qs::ReadManifest(qs::NightDirectory(1));
  EXPECT_TRUE(night.has_value());
  if (night) {
    EXPECT_TRUE(night->has_ended());
    for (const qs::KeptFile& file : night->files) kept.insert(Relative(file.dos_path));
  }
  return kept;
}

qt::RunResult RunNight(const qt::Board& board, std::vector<std::string> args) {
  qt::RunOptions options;
  options.args = std::move(args);
  options.cwd = "BBS";
  FakeClock(options);
  return board.Run("duskwork", options);
}

void EditStatus(const qt::Board& board, const std::function<void(qs::StatusRecord&)>& edit) {
  qs::StatusRecord status = StatusOf(board);
  edit(status);
  board.WriteFile("BBS/STATUS.DAT", BytesOf(status));
}

void SameDay(const qt::Board& board) {
  EditStatus(board, [](qs::StatusRecord& s) { s.LastRunDate = qt::kToday; });
}

void AddBoardRecord(const qt::Board& board, const std::string& base_name, uint16_t limit) {
  std::string boards = board.ReadFile("BBS/GFILES/BOARDS.DAT");
  auto record = RecordAt<qs::BoardRecord>(boards, 0);
  record.BaseName = base_name;
  record.MaxMessages.set(limit);
  board.WriteFile("BBS/GFILES/BOARDS.DAT", boards + BytesOf(record));
}

// What a pack killed between its markers and its renames leaves: BOARD1 with
// its work files beside the marker (no rename made), BOARD3 with only its new
// .BRD still to go over the old one.
void InterruptedPacks(const qt::Board& board) {
  board.WriteFile("BBS/MSGS/BOARD1.PKR", "");
  board.WriteFile("BBS/MSGS/BOARD1.PK1", board.ReadFile("BBS/MSGS/BOARD1.BRD"));
  board.WriteFile("BBS/MSGS/BOARD1.PK2", board.ReadFile("BBS/MSGS/BOARD1.MIX"));
  board.WriteFile("BBS/MSGS/BOARD3.PK1", board.ReadFile("BBS/MSGS/BOARD3.BRD"));
  board.WriteFile("BBS/MSGS/BOARD3.PKR", "");
}

const BoardShape kShape{.boards = 3, .messages = 40, .users = 6, .history_days = 4, .seed = 17};

struct NightRow {
  const char* name;
  Night night;
  char node = '1';
  std::function<void(const qt::Board&)> prepare = [](const qt::Board&) {};
};

std::vector<NightRow> NightRows() {
  return {
      {"log-only", {{"2"}, false, false}, '2',
       [](const qt::Board& board) {
         board.WriteFile("BBS/TRAP/S2OP.LOG", "node two\r\n");
         board.WriteFile("BBS/TRAP/s2op1.log", "node two, the day before\r\n");
       }},
      {"full, same day", {{"1"}}, '1', SameDay},
      {"full, a new day", {{"1"}}},
      {"packing, same day", {{"1", "p"}, true, true}, '1', SameDay},
      {"packing, a new day", {{"1", "p"}, true, true}},
      {"interrupted packs finished, no packing", {{"1"}}, '1', InterruptedPacks},
      {"interrupted packs, then packing", {{"1", "p"}, true, true}, '1', InterruptedPacks},
      {"a base listed twice, a name no DOS name", {{"1", "p"}, true, true}, '1',
       [](const qt::Board& board) {
         AddBoardRecord(board, "board2", 5);
         AddBoardRecord(board, "BOARD1", 3);
         AddBoardRecord(board, "..\\GFILES", 0);
         AddBoardRecord(board, "A.B", 0);
       }},
      {"a log count of 0", {{"1", "p"}, true, true}, '1',
       [](const qt::Board& board) { EditStatus(board, [](qs::StatusRecord& s) { s.SysopLogCount = 0; }); }},
  };
}

TEST(NightPlans, NameEveryFileTheNightChangesAndTheKeepKeepsExactlyThose) {
  for (const NightRow& row : NightRows()) {
    SCOPED_TRACE(row.name);
    qt::Board board;
    WriteBoard(board, kShape);
    row.prepare(board);
    Planned planned;
    PlanOnBoard(board, row.night, row.node, planned);
    const auto before = Look(board);
    std::vector<std::string> args{"--keep", "1"};
    args.insert(args.end(), row.night.args.begin(), row.night.args.end());
    const qt::RunResult run = RunNight(board, args);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::set<std::string> changed = Changed(before, Look(board));
    ASSERT_FALSE(changed.empty());

    std::set<std::string> unplanned;
    for (const std::string& name : changed) {
      if (!planned.files.contains(name)) unplanned.insert(name);
    }
    EXPECT_EQ(Joined(unplanned), "") << "changed, but named by no plan";
    EXPECT_EQ(Joined(KeptFiles(board)), Joined(changed)) << "the kept night against what changed";

    // What a step outside the pack replaces, rewrites or appends to, and
    // that stood before, the night changed (a rollover only when due).
    std::set<std::string> untouched;
    for (const qs::StepPlan& plan : planned.plans) {
      if (!plan.proven || plan.step == qs::NightStep::kPacking) continue;
      for (const qs::PlannedFile& file : plan.files) {
        const std::string& name = planned.name_of.at(&file);
        const bool lasting = file.change == qs::FileChange::kReplaced ||
                             file.change == qs::FileChange::kRewritten || file.change == qs::FileChange::kAppended;
        // An interrupted pack that made no rename keeps its old pair.
        const bool old_pair = plan.step == qs::NightStep::kInterruptedPacks &&
                              (name.ends_with(".BRD") || name.ends_with(".MIX"));
        if (lasting && !old_pair && before.contains(name) && !changed.contains(name)) untouched.insert(name);
      }
    }
    EXPECT_EQ(Joined(untouched), "") << "planned, but left as it was";
  }
}

// Every file the plans prove before the first change, made read-only, stops
// the night there with error 5 naming it, and nothing changes.
TEST(NightPlans, EachFileTheyProveStopsTheNightBeforeItsFirstChange) {
  const Night night{{"1", "p"}, true, true};
  qt::Board planned_board;
  WriteBoard(planned_board, kShape);
  Planned planned;
  PlanOnBoard(planned_board, night, '1', planned);
  const auto stands = Look(planned_board);
  const unsigned refused_by_read_only = qs::kOpensToAppend | qs::kReplaceable | qs::kOpensToWrite;
  int proven = 0;
  for (const auto& [name, file] : planned.files) {
    // A read-only system record is "unable to find", before any proof.
    if ((file->proofs & refused_by_read_only) == 0 || !stands.contains(name) || name == "BBS/STATUS.DAT") continue;
    SCOPED_TRACE(name);
    ++proven;
    qt::Board board;
    WriteBoard(board, kShape);
    Unwritable unwritable(board.Find(name));
    const auto before = Look(board);
    const qt::RunResult run = RunNight(board, night.args);
    EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
    std::string dos_name = "C:\\" + name;
    for (char& c : dos_name) c = c == '/' ? '\\' : c;
    EXPECT_NE(run.out.find("Runtime error 5 at "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(dos_name), std::string::npos) << run.out;
    EXPECT_EQ(Joined(Changed(before, Look(board))), "");
  }
  // The current log, USER.LST, ZLOG.DAT and the index of every base.
  EXPECT_EQ(proven, 3 + 1 + kShape.boards);
}

// A file made immutable for the length of a scope.
class Immutable {
 public:
  explicit Immutable(std::string host_path) : path_(std::move(host_path)) { Set("+i"); }
  ~Immutable() { Set("-i"); }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

 private:
  void Set(const char* flag) {
    const std::string command = std::string("chattr ") + flag + " '" + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string path_;
};

// A replacement a crash interrupted that cannot be finished (the half of the
// pair its work file goes over is read-only, or a work file it erases is
// immutable) stops the night before the sysop logs turn, whether the board
// list still names the base or not: otherwise every night would cost a closed
// log and stop there again.
TEST(NightPlans, AnInterruptedPackThatCannotFinishStopsTheNightFirst) {
  struct Row {
    const char* stem;
    bool not_started;   // the marker beside both work files: they are erased
    const char* named;  // in the error
  };
  const Row rows[] = {
      {"BOARD3", false, "rename C:\\BBS\\MSGS\\BOARD3.BRD"},
      {"OLDBASE", false, "rename C:\\BBS\\MSGS\\OLDBASE.BRD"},
      {"OLDBASE", true, "erase C:\\BBS\\MSGS\\OLDBASE.PK2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.stem) + (row.not_started ? ", no rename made" : ", its .BRD to go"));
    if (row.not_started && ::geteuid() != 0) continue;  // an immutable file is root's to make
    qt::Board board;
    WriteBoard(board, kShape);
    const std::string base = std::string("BBS/MSGS/") + row.stem;
    if (!board.Exists(base + ".BRD")) board.WriteFile(base + ".BRD", "the old pair's text");
    if (!board.Exists(base + ".MIX")) board.WriteFile(base + ".MIX", std::string(26, '\0'));
    board.WriteFile(base + ".PK1", "the new text");
    if (row.not_started) board.WriteFile(base + ".PK2", std::string(26, '\0'));
    board.WriteFile(base + ".PKR", "");
    const auto before = Look(board);
    {
      std::optional<Unwritable> read_only;
      std::optional<Immutable> immutable;
      if (row.not_started) {
        immutable.emplace(board.Find(base + ".PK2"));
      } else {
        read_only.emplace(board.Find(base + ".BRD"));
      }
      const qt::RunResult run = RunNight(board, {"1"});
      EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
      EXPECT_NE(run.out.find(std::string("Runtime error 5 at ") + row.named), std::string::npos) << run.out;
    }
    EXPECT_EQ(Joined(Changed(before, Look(board))), "");
  }
}

// For each step whose proof makes a name in its directory, a directory that
// takes no change stops the runs that the check names, before they change
// anything; and the check names them.
TEST(NightPlans, ADirectoryThatTakesNoChangeStopsTheRunsTheCheckNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "an immutable directory is root's to make";
  struct KindRow {
    qs::NightKind kind;
    std::vector<std::string> args;
    const char* check_says;
  };
  const KindRow kinds[] = {
      {qs::NightKind::kEveryRun, {"2"}, "every duskwork run stops at its start with Runtime error 5"},
      {qs::NightKind::kPackingRun, {"1", "p"}, "every duskwork run that packs stops at its start with Runtime error 5"},
      {qs::NightKind::kRolloverRun, {"1"},
       "every duskwork run that rolls the day over stops at its start with Runtime error 5"},
  };
  int stopped = 0;
  for (const qs::NightStepInfo& step : qs::kNightSteps) {
    if (!step.probes_directory || step.directory == nullptr) continue;
    const KindRow* kind = nullptr;
    for (const KindRow& row : kinds) {
      if (row.kind == step.runs) kind = &row;
    }
    ASSERT_NE(kind, nullptr);
    qt::Board board;
    WriteBoard(board, kShape);
    std::string directory;
    {
      OnBoard on(board);
      directory = Relative((StatusOf(board).*step.directory).str());
    }
    SCOPED_TRACE(directory);
    {
      Unwritable unwritable(board.Find(directory));
      const auto before = Look(board);
      const qt::RunResult run = RunNight(board, kind->args);
      EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
      EXPECT_EQ(Joined(Changed(before, Look(board))), "");
      const qt::RunResult check = board.Run("quarnell-check", {}, "BBS");
      EXPECT_NE(check.out.find(kind->check_says), std::string::npos) << check.out;
    }
    ++stopped;
  }
  EXPECT_EQ(stopped, 3);  // TRAP, MSGS, GFILES
}

}  // namespace
