// The host layer under a hostile or failing disk, end to end: links planted
// under the names the programs make for themselves, and directory listings
// that fail. A night either ends as one good night would, or stops with the
// DOS error and loses nothing.

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace {
namespace fs = std::filesystem;

using qt::BytesOf;

using qt::kNow;
using qt::kYesterday;

using Files = std::map<std::string, std::string>;  // relative path -> bytes; a link as "-> target"

Files Snapshot(const std::string& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Lexically: fs::relative would follow a link to where it points.
    const std::string relative = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      files[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[relative].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

void Restore(const qt::Board& board, const Files& files) {
  for (const auto& entry : fs::directory_iterator(board.root())) fs::remove_all(entry.path());
  for (const auto& [relative, bytes] : files) {
    board.MakeDirs(fs::path(relative).parent_path().string());
    board.WriteFile(relative, bytes);
  }
}

// A base of one live message and one deleted one, so that every pack
// rewrites it through its work files.
std::pair<std::string, std::string> SmallBase(uint32_t first_id) {
  std::string brd, mix;
  for (uint32_t k = 0; k < 2; ++k) {
    const std::string line = "\xFF\x05hello";
    qs::MessageHeader header = qc::ZeroRecord<qs::MessageHeader>();
    header.TextPos.set(static_cast<int32_t>(brd.size() + sizeof header));
    header.TextLength.set(static_cast<int32_t>(line.size()));
    qs::MessageIndexEntry entry = qc::ZeroRecord<qs::MessageIndexEntry>();
    entry.HeaderPos.set(static_cast<int32_t>(brd.size()));
    entry.MessageId.set(first_id + k);
    entry.ReplyToIndex.set(-1);
    if (k == 0) entry.EntryFlags.insert(qs::kActive);
    brd += BytesOf(header) + line;
    mix += BytesOf(entry);
  }
  return {brd, mix};
}

void MakeBoard(const qt::Board& board) {
  qs::StatusRecord status = qt::InstalledStatus();
  status.LastRunDate = kYesterday;
  status.TodayStats.StatsDate = kYesterday;
  status.TodayStats.Calls.set(4);
  status.SysopLogCount = 3;
  qt::WriteNightlyFiles(board, status);
  std::string boards;
  for (const char* name : {"GENERAL", "local"}) {
    qs::BoardRecord record = qc::ZeroRecord<qs::BoardRecord>();
    record.BaseName = name;
    boards += BytesOf(record);
  }
  board.WriteFile("BBS/GFILES/BOARDS.DAT", boards);
  uint32_t id = 100;
  for (const char* stem : {"EMAIL", "GENERAL", "LOCAL"}) {
    auto [brd, mix] = SmallBase(id += 10);
    board.WriteFile("BBS/MSGS/" + std::string(stem) + ".BRD", brd);
    board.WriteFile("BBS/MSGS/" + std::string(stem) + ".MIX", mix);
  }
  board.WriteFile("BBS/TRAP/S1OP.LOG", "today's callers\r\n");
  board.WriteFile("BBS/TRAP/S1OP1.LOG", "yesterday\r\n");
  board.WriteFile("BBS/TRAP/S1OP2.LOG", "the day before\r\n");
}

qt::RunOptions NightOptions(std::vector<std::string> faultrun_args) {
  qt::RunOptions options;
  options.args = std::move(faultrun_args);
  options.args.insert(options.args.end(), {"duskwork", "1", "p"});
  options.cwd = "BBS";
  options.fake_time = kNow;
  return options;
}

qt::RunResult Night(const qt::Board& board) { return board.Run("duskwork", {"1", "p"}, "BBS", kNow); }

// The numbers that `faultrun --calls-named NAME` reports.
std::vector<long> CallsNamed(const qt::RunResult& run, const std::string& name) {
  std::vector<long> calls;
  const std::string tag = "faultrun: " + name + " at";
  size_t at = run.err.find(tag);
  if (at == std::string::npos) return calls;
  std::istringstream numbers(run.err.substr(at + tag.size(), run.err.find('\n', at) - at - tag.size()));
  for (long n; numbers >> n;) calls.push_back(n);
  return calls;
}

std::string Differences(const Files& now, const Files& expected) {
  std::string text;
  for (const auto& [file, bytes] : expected) {
    auto it = now.find(file);
    if (it == now.end()) text += "\n  " + file + " is missing";
    else if (it->second != bytes) text += "\n  " + file + " differs";
  }
  for (const auto& [file, bytes] : now) {
    if (expected.find(file) == expected.end()) text += "\n  " + file + " is left over";
  }
  return text;
}

// A file beside the board's root, outside drive C, for planted links to
// point at: whatever a run does through them, it keeps its bytes.
class OutsideFile {
 public:
  explicit OutsideFile(const qt::Board& board) : path_(board.root() + ".outside") { Write(); }
  ~OutsideFile() { fs::remove(path_); }
  OutsideFile(const OutsideFile&) = delete;
  OutsideFile& operator=(const OutsideFile&) = delete;

  const std::string& path() const { return path_; }
  void Write() const { std::ofstream(path_) << kBytes; }
  void LinkFrom(const std::string& host_path) const { fs::create_symlink(path_, host_path); }
  ::testing::AssertionResult Untouched() const {
    std::ifstream in(path_);
    const std::string now(std::istreambuf_iterator<char>(in), {});
    if (now == kBytes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path_ << " now holds \"" << now << "\"";
  }

 private:
  static constexpr char kBytes[] = "not the board's";
  std::string path_;
};

class HostLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeBoard(board_);
    before_ = Snapshot(board_.root());
    qt::RunResult run = Night(board_);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    after_ = Snapshot(board_.root());
    Restore(board_, before_);
  }
  qt::Board board_;
  Files before_;
  Files after_;  // the board after one good night
};

// A link under a temporary or work name, pointing at a file outside the
// drive: the night removes the link, never writes through it, and ends as
// usual. (USER.$$$ is the callers log's temporary name where it has one.)
TEST_F(HostLayer, ALinkUnderEachOfOurOwnNamesWritesNothingOutside) {
  const OutsideFile outside(board_);
  const char* names[] = {"BBS/STATUS.$$$",    "BBS/GFILES/ZLOG.$$$", "BBS/GFILES/USER.$$$", "BBS/MSGS/EMAIL.PK1",
                         "BBS/MSGS/EMAIL.PK2", "BBS/MSGS/EMAIL.PKR",  "BBS/MSGS/general.pk1", "BBS/MSGS/LOCAL.PK2",
                         "BBS/MSGS/LOCAL.PKR"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Restore(board_, before_);
    outside.Write();
    outside.LinkFrom(board_.Path(name));
    qt::RunResult run = Night(board_);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(outside.Untouched());
    Files now = Snapshot(board_.root());
    // A name the night does not use keeps its link.
    if (now.count(name) != 0 && now[name] == "-> " + outside.path()) now.erase(name);
    EXPECT_EQ(Differences(now, after_), "");
  }
}

// A link under a marker's name is looked at as an entry, never through: one
// that points at a read-only file or at a directory outside goes like any
// other, and the night ends as usual.
TEST_F(HostLayer, ALinkUnderAMarkerNameToAReadOnlyFileOrADirectoryGoesToo) {
  const OutsideFile outside(board_);
  fs::permissions(outside.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string directory = board_.root() + ".directory";
  fs::create_directory(directory);
  for (const std::string& target : {outside.path(), directory}) {
    for (const char* name : {"BBS/MSGS/EMAIL.PKR", "BBS/MSGS/LOCAL.PKR"}) {
      SCOPED_TRACE(target + " from " + name);
      Restore(board_, before_);
      fs::create_symlink(target, board_.Path(name));
      qt::RunResult run = Night(board_);
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_TRUE(outside.Untouched());
      EXPECT_EQ(Differences(Snapshot(board_.root()), after_), "");
    }
  }
  EXPECT_TRUE(fs::is_empty(directory));
  fs::remove(directory);
}

// The installer's temporary files too: the links go, nothing outside changes,
// and the installation is the one it makes without them.
TEST_F(HostLayer, TheInstallersTemporaryNamesWriteNothingOutside) {
  auto install = [](const qt::Board& board) {
    qt::RunOptions options;
    options.args = {};
    options.cwd = "BBS";
    options.fake_time = kNow;
    options.stdin_bytes = std::string(9, '\r');
    return board.Run("quarnell-install", options);
  };
  qt::Board plain;
  plain.MakeDirs("BBS");
  ASSERT_EQ(install(plain).exit_code, 0);
  const Files installed = Snapshot(plain.root());

  // In the start directory: the installer makes the others itself.
  qt::Board board;
  board.MakeDirs("BBS");
  const OutsideFile outside(board);
  for (const char* name : {"BBS/STATUS.$$$", "BBS/USER.$$$", "BBS/ZLOG.$$$", "BBS/STRING.$$$"}) {
    outside.LinkFrom(board.Path(name));
  }
  qt::RunResult run = install(board);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(outside.Untouched());
  Files now = Snapshot(board.root());
  for (const auto& [file, bytes] : installed) {
    if (file.ends_with("SHORTMSG.DAT")) continue;  // holds the moment of the install
    EXPECT_EQ(now[file], bytes) << file;
  }
  for (const auto& [file, bytes] : now) EXPECT_EQ(installed.count(file), 1u) << file << " is left over";
}

// Every listing the night makes, failed in turn (its opendir, and its first
// readdir), and every look at an entry (stat), since a search examines each
// name it lists: the night stops with the DOS error, or (where a step handles
// the failure) ends as a good night; no closed log is lost, and the next
// night leaves the board as one good night would.
TEST_F(HostLayer, EachListingOfTheNightFailedIsAnErrorAndLosesNothing) {
  qt::RunResult traced = board_.Run("faultrun", NightOptions({"--calls-named", "opendir"}));
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const std::vector<long> listings = CallsNamed(traced, "opendir");
  ASSERT_GE(listings.size(), 4u) << traced.err;  // the root, BBS, GFILES, TRAP, MSGS ...
  Restore(board_, before_);
  traced = board_.Run("faultrun", NightOptions({"--calls-named", "stat"}));
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const std::vector<long> looks = CallsNamed(traced, "stat");
  struct Failure {
    long call;
    const char* errno_name;
  };
  std::vector<Failure> failures;
  for (long n : listings) {
    failures.push_back({n, "EACCES"});
    failures.push_back({n + 1, "EIO"});  // the listing's first readdir
  }
  for (long n : looks) failures.push_back({n, "EIO"});
  int stopped = 0;
  for (const Failure& failure : failures) {
    SCOPED_TRACE("call " + std::to_string(failure.call) + " failing with " + failure.errno_name);
    Restore(board_, before_);
    qt::RunResult run = board_.Run(
        "faultrun", NightOptions({"--fail-at", std::to_string(failure.call), "--errno", failure.errno_name}));
    Files now = Snapshot(board_.root());
    if (run.exit_code == 0) {
      // A base whose .BRD cannot be opened is passed over, as the night
      // handles it: its pair stays as it was.
      Files expected = after_;
      if (run.out.find("Can't Open message base file") != std::string::npos) {
        for (auto& [file, bytes] : expected) {
          if (file.starts_with("BBS/MSGS/") && now[file] == before_.at(file)) bytes = before_.at(file);
        }
      }
      EXPECT_EQ(Differences(now, expected), "");
      continue;
    }
    ++stopped;
    const bool runtime_error = run.exit_code == 5 && run.out.find("Runtime error 5 at ") != std::string::npos;
    const bool status_unopenable = run.exit_code == 254 && run.out.find("Unable to find STATUS.DAT") != std::string::npos;
    const bool setup_stop = run.exit_code == 3 && run.err.find("QUARNELL_DRIVES") != std::string::npos;
    EXPECT_TRUE(runtime_error || status_unopenable || setup_stop) << run.exit_code << ": " << run.out << run.err;
    // Every closed log is still somewhere in TRAP.
    for (const char* text : {"yesterday\r\n", "the day before\r\n", "today's callers\r\n"}) {
      bool kept = false;
      for (const auto& [file, bytes] : now) kept |= file.starts_with("BBS/TRAP/") && bytes.starts_with(text);
      EXPECT_TRUE(kept) << "lost the log \"" << text << "\"";
    }
    qt::RunResult again = Night(board_);
    EXPECT_EQ(again.exit_code, 0) << again.out;
    Files rerun = Snapshot(board_.root());
    Files expected = after_;
    std::erase_if(rerun, [](const auto& file) { return file.first.starts_with("BBS/TRAP/"); });
    std::erase_if(expected, [](const auto& file) { return file.first.starts_with("BBS/TRAP/"); });
    // A stop between the history's push and STATUS.DAT leaves the closed day
    // pushed; the rerun finds it at the head and does not push it again.
    EXPECT_EQ(Differences(rerun, expected), "");
  }
  EXPECT_GT(stopped, 0);
  std::cout << "[ figures  ] " << listings.size() << " listings in a night, " << failures.size() << " failed, "
            << stopped << " runs stopped with their error\n";
}

// The listings that find STATUS.DAT, failed: the DOS error of the failure,
// never "Unable to find STATUS.DAT", which tells the sysop to make a new one.
TEST_F(HostLayer, AHomeThatCannotBeListedIsAnErrorNotAMissingSystemRecord) {
  qt::RunResult traced = board_.Run("faultrun", NightOptions({"--calls-named", "opendir"}));
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const std::vector<long> listings = CallsNamed(traced, "opendir");
  ASSERT_GE(listings.size(), 2u) << traced.err;  // the drive's root, then BBS
  for (long n : {listings[0], listings[1]}) {
    for (const char* errno_name : {"EIO", "EACCES"}) {
      SCOPED_TRACE("call " + std::to_string(n) + " failing with " + errno_name);
      Restore(board_, before_);
      qt::RunResult run =
          board_.Run("faultrun", NightOptions({"--fail-at", std::to_string(n), "--errno", errno_name}));
      EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
      EXPECT_NE(run.out.find("Runtime error 5 at "), std::string::npos) << run.out;
      EXPECT_EQ(Differences(Snapshot(board_.root()), before_), "");
    }
  }
}

// The rotation drops the oldest closed log first. A log that is not there is
// nothing to drop; an erase that fails (here each unlink of the night in
// turn) is the night's stop, with every log still in TRAP, and not a good
// night that quietly renamed the next log over it.
TEST_F(HostLayer, AnOldestLogThatCannotBeErasedStopsTheNight) {
  board_.WriteFile("BBS/TRAP/S1OP3.LOG", "three days ago\r\n");
  const Files with_three = Snapshot(board_.root());
  qt::RunResult traced = board_.Run("faultrun", NightOptions({"--calls-named", "unlink"}));
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  int erase_stops = 0;
  for (long n : CallsNamed(traced, "unlink")) {
    SCOPED_TRACE("unlink at call " + std::to_string(n));
    Restore(board_, with_three);
    qt::RunResult run = board_.Run("faultrun", NightOptions({"--fail-at", std::to_string(n), "--errno", "EIO"}));
    if (run.out.find("Runtime error 5 at erase C:\\BBS\\TRAP\\S1OP3.LOG") == std::string::npos) continue;
    ++erase_stops;
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(Differences(Snapshot(board_.root()), with_three), "");
  }
  EXPECT_EQ(erase_stops, 1);
}

// A named pipe where a data file should be: every program refuses it as
// access denied at once, naming it, rather than waiting for a writer that
// never comes (a night that hangs holds its lock, and every later night
// then ends with 253). The night changes nothing; the pipe stays.
TEST_F(HostLayer, ANamedPipeForADataFileIsRefusedAndNothingWaits) {
  struct Row {
    const char* file;
    int night;        // duskwork 1 p's exit code
    const char* named;  // in the night's output
    int check;        // quarnell-check's (this board lacks some directories: 1 at best)
    int stats;        // quarnell-stats's
  } rows[] = {
      {"BBS/STATUS.DAT", 254, "Unable to find STATUS.DAT", 2, 2},
      {"BBS/GFILES/ZLOG.DAT", 5, "C:\\BBS\\GFILES\\ZLOG.DAT", 1, 1},
      {"BBS/GFILES/USER.LST", 5, "C:\\BBS\\GFILES\\USER.LST", 1, 1},
      {"BBS/GFILES/BOARDS.DAT", 5, "C:\\BBS\\GFILES\\BOARDS.DAT", 1, 1},
      {"BBS/GFILES/USER.LOG", 5, "C:\\BBS\\GFILES\\USER.LOG", 1, 0},
      {"BBS/MSGS/GENERAL.MIX", 5, "C:\\BBS\\MSGS\\GENERAL.MIX", 1, 0},
      {"BBS/TRAP/S1OP.LOG", 5, "C:\\BBS\\TRAP\\S1OP.LOG", 1, 0},
      {"BBS/TRAP/S1OP1.LOG", 5, "C:\\BBS\\TRAP\\S1OP1.LOG", 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Restore(board_, before_);
    fs::remove(board_.Path(row.file));
    ASSERT_EQ(::mkfifo(board_.Path(row.file).c_str(), 0666), 0);
    const Files planted = Snapshot(board_.root());
    struct Program {
      const char* name;
      std::vector<std::string> args;
      int exit_code;
    } programs[] = {{"duskwork", {"1", "p"}, row.night}, {"quarnell-check", {}, row.check},
                    {"quarnell-stats", {}, row.stats}};
    for (const Program& program : programs) {
      qt::RunOptions options;
      options.args = program.args;
      options.cwd = "BBS";
      options.fake_time = kNow;
      options.timeout_seconds = 20;
      const qt::RunResult run = board_.Run(program.name, options);
      EXPECT_EQ(run.exit_code, program.exit_code) << program.name << ":\n" << run.out << run.err;
      if (program.name == std::string("duskwork")) {
        EXPECT_NE(run.out.find(row.named), std::string::npos) << run.out;
      }
    }
    EXPECT_TRUE(fs::is_fifo(board_.Path(row.file)));
    EXPECT_EQ(Differences(Snapshot(board_.root()), planted), "");
  }
}

// A failed listing of the start directory is no sign of an earlier
// installation: the installer never warns of one that is not there; it goes
// on once the directory lists, or stops with the error having written nothing.
TEST_F(HostLayer, AFailedListingOfTheStartDirectoryWarnsOfNoInstallation) {
  qt::Board board;
  board.MakeDirs("BBS");
  qt::RunOptions options;
  options.args = {"--calls-named", "opendir", "install"};
  options.cwd = "BBS";
  options.fake_time = kNow;
  options.stdin_bytes = std::string(9, '\r');
  qt::RunResult traced = board.Run("faultrun", options);
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const std::vector<long> listings = CallsNamed(traced, "opendir");
  ASSERT_GE(listings.size(), 2u);
  // The first two: the drive's root and the start directory, both listed by
  // the probe for an earlier installation.
  for (long n : {listings[0], listings[1]}) {
    fs::remove_all(board.Path("BBS"));
    board.MakeDirs("BBS");
    options.args = {"--fail-at", std::to_string(n), "--errno", "EACCES", "install"};
    qt::RunResult run = board.Run("faultrun", options);
    EXPECT_EQ(run.out.find("already exists"), std::string::npos) << run.out;
    if (run.exit_code != 0) {
      EXPECT_EQ(run.exit_code, 5) << run.out;
      EXPECT_NE(run.out.find("Runtime error 5 at "), std::string::npos) << run.out;
      EXPECT_TRUE(fs::is_empty(board.Path("BBS")));
    }
  }
}

}  // namespace

// Started with standard input, output and error closed (a careless cron
// line, a daemon): no board file may take one of those descriptors, or the
// report lines written there would land in it. The night ends as a good
// night does, byte for byte.
TEST_F(HostLayer, ANightStartedWithoutItsStandardDescriptorsWritesNoReportIntoTheBoard) {
  for (const char* closing : {"0<&- 1>&- 2>&-", "0<&- 1>&-", "1>&-", "0<&- 2>&-"}) {
    SCOPED_TRACE(closing);
    Restore(board_, before_);
    qt::RunOptions options;
    options.args = {"-c", std::string("exec ") + closing + " \"$0\" \"$@\"", qt::ProgramPath("duskwork"), "1", "p"};
    options.cwd = board_.Path("BBS");
    options.fake_time = kNow;
    options.env = {{"QUARNELL_DRIVES", board_.drives()}, {"QUARNELL_DOSBOX_CONF", ""}};
    const qt::RunResult run = qt::RunProgram("/bin/sh", options);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(Differences(Snapshot(board_.root()), after_), "");
  }
}

// A file system without hard links: every link fails, the night and its
// undo. What the night keeps is then copies, quarnell-check says so, and the
// undo gives back the board of before (its sysop log gains the undo's line).
TEST_F(HostLayer, WithoutHardLinksAKeptNightIsCopiesTheCheckSaysSoAndTheUndoRestores) {
  for (const char* error : {"EPERM", "18" /* EXDEV */}) {
    SCOPED_TRACE(error);
    Restore(board_, before_);
    qt::RunOptions night = NightOptions({"--fail-every", "link", "--errno", error});
    night.args = {"--fail-every", "link", "--errno", error, "duskwork", "--keep", "3", "1", "p"};
    const qt::RunResult kept = board_.Run("faultrun", night);
    ASSERT_EQ(kept.exit_code, 0) << kept.out << kept.err;
    const std::string list = board_.ReadFile("BBS/NIGHTS/1/NIGHT.LST");
    EXPECT_NE(list.find("copy-no-link"), std::string::npos) << list;
    EXPECT_EQ(list.find("\tlink\t"), std::string::npos) << list;

    qt::RunOptions check;
    check.cwd = "BBS";
    check.fake_time = kNow;
    const qt::RunResult checked = board_.Run("quarnell-check", check);
    EXPECT_NE(checked.out.find("copied where the file system allows no hard link"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("duskwork --undo takes it back"), std::string::npos) << checked.out;

    qt::RunOptions undo = night;
    undo.args = {"--fail-every", "link", "--errno", error, "duskwork", "--undo"};
    const qt::RunResult undone = board_.Run("faultrun", undo);
    ASSERT_EQ(undone.exit_code, 0) << undone.out << undone.err;
    Files now = Snapshot(board_.root());
    const std::string log = "BBS/TRAP/S1OP.LOG";
    ASSERT_TRUE(now.count(log)) << Differences(now, before_);
    EXPECT_TRUE(now[log].starts_with(before_[log]) && now[log].size() > before_[log].size()) << now[log];
    now.erase(log);
    Files expected = before_;
    expected.erase(log);
    EXPECT_EQ(Differences(now, expected), "");
  }
}
