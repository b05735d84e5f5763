// A failed or interrupted install takes back what it made, so that it can
// simply be run again: the installer under a failing directory or a failing
// write, each in turn, and stopped by a signal at each stage, through the
// faultrun tool; and a killed install, whose rerun finds its record and,
// asked at a terminal, takes back what it left.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/liverun.h"

namespace {

namespace fs = std::filesystem;

const std::string kEveryDefault(9, '\r');
constexpr char kInstallTime[] = "2024-03-05 14:05:09";
constexpr int kKillSignal = 128 + 9;

// Files of the board's own package in the start directory, one for each
// directory the run moves into, with an old stamp that a move keeps, and
// modes other than a new file's (and, where the test may give it away, an
// owner other than the run's), which a file moved back must get again.
void WriteShippedFiles(const qt::Board& board) {
  const struct {
    const char* name;
    fs::perms mode;
  } files[] = {{"conf.dat", fs::perms::owner_read | fs::perms::owner_write},
               {"LOGON.ANS", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
               {"main.mnu", fs::perms::owner_all}};
  for (const auto& file : files) {
    const std::string path = "BBS/" + std::string(file.name);
    board.WriteFile(path, std::string("shipped ") + file.name);
    fs::permissions(board.Path(path), file.mode);
    fs::last_write_time(board.Path(path), fs::file_time_type(std::chrono::seconds(745000000)));
  }
  if (geteuid() == 0) {
    ASSERT_EQ(chown(board.Path("BBS/main.mnu").c_str(), 65534, 65534), 0);
  }
}

// Each file's mode, owner and group.
std::map<std::string, std::string> FileOwnership(const qt::Board& board) {
  std::map<std::string, std::string> ownership;
  for (const auto& [path, entry] : qt::StampedSnapshot(board)) {
    struct stat status {};
    if (fs::is_directory(board.Path(path)) || stat(board.Path(path).c_str(), &status) != 0) continue;
    ownership[path] = std::to_string(status.st_mode & 07777) + " " + std::to_string(status.st_uid) + ":" +
                      std::to_string(status.st_gid);
  }
  return ownership;
}

// Every entry below the root: a file's bytes and stamp, "<dir>" for a
// directory. SHORTMSG.DAT holds the time of the install, which runs on from
// the fake clock's start, so only its size counts.
std::map<std::string, std::string> Contents(const qt::Board& board) {
  std::map<std::string, std::string> contents;
  for (const auto& [path, entry] : qt::StampedSnapshot(board)) {
    if (fs::is_directory(board.Path(path))) {
      contents[path] = "<dir>";
    } else if (fs::path(path).filename() == "SHORTMSG.DAT") {
      contents[path] = std::to_string(entry.bytes.size()) + " bytes";
    } else {
      contents[path] = entry.bytes;
    }
  }
  return contents;
}

std::map<std::string, int64_t> FileStamps(const qt::Board& board) {
  std::map<std::string, int64_t> stamps;
  for (const auto& [path, entry] : qt::StampedSnapshot(board)) {
    if (!fs::is_directory(board.Path(path))) stamps[path] = entry.mtime_ns;
  }
  return stamps;
}

std::string Differences(const std::map<std::string, std::string>& now, const std::map<std::string, std::string>& expected) {
  std::ostringstream out;
  for (const auto& [path, bytes] : now) {
    auto it = expected.find(path);
    if (it == expected.end()) {
      out << "  " << path << " is left over\n";
    } else if (it->second != bytes) {
      out << "  " << path << " differs\n";
    }
  }
  for (const auto& [path, bytes] : expected) {
    if (now.count(path) == 0) out << "  " << path << " is missing\n";
  }
  return out.str();
}

qt::RunResult Install(const qt::Board& board, std::vector<std::string> faultrun_args) {
  qt::RunOptions options;
  options.args = std::move(faultrun_args);
  options.args.push_back("install");
  options.cwd = "BBS";
  options.fake_time = kInstallTime;
  options.stdin_bytes = kEveryDefault;
  return board.Run("faultrun", options);
}

// The numbers of the calls of one name in an uninterrupted install.
std::vector<long> CallsNamed(const std::string& name) {
  qt::Board board;
  board.MakeDirs("BBS");
  WriteShippedFiles(board);
  const qt::RunResult run = Install(board, {"--calls-named", name});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<long> calls;
  const std::string marker = "faultrun: " + name + " at";
  const auto at = run.err.find(marker);
  if (at == std::string::npos) return calls;
  std::istringstream numbers(run.err.substr(at + marker.size(), run.err.find('\n', at) - at - marker.size()));
  for (long n = 0; numbers >> n;) calls.push_back(n);
  return calls;
}

TEST(FailedInstall, EachFailingDirectoryOrWriteIsTakenBackAndTheRerunIsWhole) {
  qt::Board reference;
  reference.MakeDirs("BBS");
  WriteShippedFiles(reference);
  ASSERT_EQ(Install(reference, {}).exit_code, 0);
  const auto finished = Contents(reference);

  struct Point {
    const char* call;
    long n;
  };
  std::vector<Point> points;
  // A failing unlink is the erase of a moved file's source, which stops the
  // run after shipped files have moved: they must go back.
  for (const char* call : {"mkdir", "write", "unlink"}) {
    for (long n : CallsNamed(call)) points.push_back({call, n});
  }
  ASSERT_GT(points.size(), 20u);

  int taken_back = 0;
  int returned_shipped = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(std::string(point.call) + " call " + std::to_string(point.n));
    qt::Board board;
    board.MakeDirs("BBS");
    WriteShippedFiles(board);
    const auto before = Contents(board);
    const auto stamps_before = FileStamps(board);
    const auto ownership_before = FileOwnership(board);

    const qt::RunResult failed = Install(board, {"--fail-at", std::to_string(point.n), "--errno", "EIO"});
    if (failed.exit_code == 0) {
      // The removal of the run's own record or lock file, once the board
      // is whole: nothing of the board is missing.
      EXPECT_EQ(Differences(Contents(board), finished).find("is missing"), std::string::npos);
      continue;
    }
    if (failed.exit_code == 1 && failed.out.find("installation is INCOMPLETE!") != std::string::npos) {
      // A copy that fails leaves its file where it was: the board is
      // installed without it, and the closing lines name it.
      continue;
    }
    const bool directory_error = failed.exit_code == 1 && failed.out.find("■ Error creating directory \"") !=
                                                               std::string::npos;
    const bool runtime_error = failed.exit_code == 5 && failed.out.find("Runtime error 5 at ") != std::string::npos;
    ASSERT_TRUE(directory_error || runtime_error) << failed.exit_code << "\n" << failed.out << failed.err;
    EXPECT_NE(failed.out.find("■ The installation failed"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("run quarnell-install again."), std::string::npos) << failed.out;
    EXPECT_EQ(Differences(Contents(board), before), "") << failed.out;
    EXPECT_EQ(FileStamps(board), stamps_before);
    EXPECT_EQ(FileOwnership(board), ownership_before);
    ++taken_back;
    if (failed.out.find("shipped file") != std::string::npos) ++returned_shipped;

    const qt::RunResult again = Install(board, {});
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(Differences(Contents(board), finished), "");
  }
  std::cout << "[ figures  ] " << points.size() << " failing calls, " << taken_back << " runs taken back, "
            << returned_shipped << " of them with shipped files moved back\n";
  EXPECT_GT(returned_shipped, 0);
}

// The start directory as before the run: bytes, stamps and owners.
struct StartState {
  std::map<std::string, std::string> contents;
  std::map<std::string, int64_t> stamps;
  std::map<std::string, std::string> ownership;
  bool operator==(const StartState&) const = default;
};

StartState StateOf(const qt::Board& board) { return {Contents(board), FileStamps(board), FileOwnership(board)}; }

// A board with the shipped files, and the state of a finished install of it.
struct Reference {
  StartState before;
  std::map<std::string, std::string> finished;
  long calls = 0;
};

const Reference& TheReference() {
  static const Reference reference = [] {
    Reference made;
    qt::Board board;
    board.MakeDirs("BBS");
    WriteShippedFiles(board);
    made.before = StateOf(board);
    const qt::RunResult run = Install(board, {"--count"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    made.finished = Contents(board);
    const auto at = run.err.find("faultrun: calls ");
    if (at != std::string::npos) made.calls = std::stol(run.err.substr(at + 16));
    return made;
  }();
  return reference;
}

// SIGINT, SIGTERM and SIGHUP in each stage of the generation: the run takes
// back what it made, says so, and ends by the signal; a rerun then makes
// the board an uninterrupted run makes.
TEST(StoppedInstall, EachSignalInEachStageIsTakenBackAndTheRerunIsWhole) {
  const Reference& reference = TheReference();
  const std::vector<long> mkdirs = CallsNamed("mkdir");
  const std::vector<long> writes = CallsNamed("write");
  const std::vector<long> unlinks = CallsNamed("unlink");
  ASSERT_GT(mkdirs.size(), 10u);
  ASSERT_GT(unlinks.size(), 12u);
  long first_data_write = 0;
  for (long n : writes) {
    if (n > mkdirs.back()) {
      first_data_write = n;
      break;
    }
  }
  const struct {
    const char* stage;
    long call;
  } stages[] = {
      {"directories", mkdirs[4]},
      {"data files", first_data_write + 40},
      // After the shipped conf.dat has moved into GFILES.
      {"moves", unlinks[12]},
  };
  for (const auto& stage : stages) {
    for (const auto& [signal_number, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
      SCOPED_TRACE(std::string(stage.stage) + ", " + name);
      qt::Board board;
      board.MakeDirs("BBS");
      WriteShippedFiles(board);
      const std::string signal_word = std::string(name).substr(3);
      const qt::RunResult stopped =
          Install(board, {"--signal-at", std::to_string(stage.call), "--signal", signal_word});
      EXPECT_EQ(stopped.exit_code, 128 + signal_number) << stopped.out << stopped.err;
      // One line of the 80-column screen, which would cut a longer one mid-word.
      const size_t said = stopped.out.find(std::string("■ Stopped by ") + name + ": removed the ");
      ASSERT_NE(said, std::string::npos) << stopped.out;
      const std::string line = stopped.out.substr(said, stopped.out.find('\n', said) - said);
      EXPECT_TRUE(line.ends_with(" files it made.") || line.ends_with(" file it made.")) << line;
      EXPECT_NE(stopped.out.find("■ All is as it was; run quarnell-install again when you are ready."),
                std::string::npos);
      if (std::string(stage.stage) == "moves") {
        EXPECT_NE(stopped.out.find("shipped file"), std::string::npos) << stopped.out;
      }
      EXPECT_EQ(Differences(Contents(board), reference.before.contents), "") << stopped.out;
      EXPECT_EQ(StateOf(board), reference.before);

      const qt::RunResult again = Install(board, {});
      ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
      EXPECT_EQ(Differences(Contents(board), reference.finished), "");
    }
  }
}

// Before anything is written (the second banner, the questions) a signal
// ends the run with a line that says nothing was written, and nothing was.
TEST(StoppedInstall, AtTheQuestionsNothingIsWrittenAndTheLineSaysSo) {
  for (const auto& [signal_number, name] : {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    qt::Board board;
    board.MakeDirs("BBS");
    WriteShippedFiles(board);
    const StartState before = StateOf(board);
    qt::LiveRun run(board, qt::ProgramPath("quarnell-install"), "BBS");
    run.Type("\r\r");  // two answers of nine
    ASSERT_TRUE(run.WaitFor("used for both private and public messages.")) << run.Output();
    // A signal that lands just before the wait for a key is seen at the next one.
    for (int tries = 0; tries < 20 && !run.WaitFor("nothing was written", 1); ++tries) run.Signal(signal_number);
    EXPECT_EQ(run.Wait(), 128 + signal_number) << run.Output();
    EXPECT_NE(run.Output().find(std::string("■ Stopped by ") + name + ": nothing was written."), std::string::npos)
        << run.Output();
    EXPECT_EQ(StateOf(board), before);
  }
}

// Killed at a sample of calls: the rerun with its answers on standard input
// finds the record, lists what is left and stops, changing nothing; at a
// terminal it offers to take it back, and does, leaving the start directory
// as before the first run; the run after that is whole. Where the kill came
// before the first change, or after the last move, the rerun simply goes on.
TEST(KilledInstall, TheRerunFindsWhatIsLeftAndTakesItBackWhenAsked) {
  const Reference& reference = TheReference();
  ASSERT_GT(reference.calls, 100);
  std::vector<long> points;
  for (long k = 1; k <= 24; ++k) points.push_back(std::max(1L, reference.calls * k / 25));
  const std::vector<long> mkdirs = CallsNamed("mkdir");
  points.push_back(mkdirs[2] + 1);  // three directories made
  int offered = 0;
  for (long point : points) {
    SCOPED_TRACE("killed at call " + std::to_string(point));
    qt::Board board;
    board.MakeDirs("BBS");
    WriteShippedFiles(board);
    const qt::RunResult killed = Install(board, {"--kill-at", std::to_string(point)});
    ASSERT_EQ(killed.exit_code, kKillSignal) << killed.out << killed.err;
    auto left = Contents(board);
    // The killed run's lock file, which the next run takes over and removes.
    left.erase("BBS/DUSKWORK.LCK");

    const qt::RunResult piped = Install(board, {});
    if (piped.out.find("An install here was cut short") == std::string::npos) {
      if (piped.out.find("Quarnell has already been installed!") != std::string::npos) {
        // Killed after its last step: the rerun removed the record of the
        // finished run and asked before going over the board.
        EXPECT_EQ(Differences(Contents(board), reference.finished), "") << "killed after its last step";
      } else {
        EXPECT_EQ(piped.exit_code, 0) << piped.out << piped.err;
        EXPECT_EQ(Differences(Contents(board), reference.finished), "");
      }
      continue;
    }
    ++offered;
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_NE(piped.out.find("The answers come from standard input, so none of it is taken back unasked."),
              std::string::npos)
        << piped.out;
    EXPECT_EQ(piped.out.find("GFILES pathname"), std::string::npos) << "asked a question before";
    EXPECT_EQ(Differences(Contents(board), left), "") << "the rerun changed something";
    if (fs::exists(board.Path("BBS/GFILES"))) {
      EXPECT_NE(piped.out.find("C:\\BBS\\GFILES\\ ("), std::string::npos) << piped.out;
    }

    qt::LiveRun asked(board, qt::ProgramPath("quarnell-install"), "BBS", true);
    ASSERT_TRUE(asked.WaitFor("Take it back? ")) << asked.Output();
    asked.Type("y");
    ASSERT_TRUE(asked.WaitFor("Go on with the install? ")) << asked.Output();
    asked.Type("n");
    EXPECT_EQ(asked.Wait(), 1) << asked.Output();
    EXPECT_NE(asked.Output().find("Took back the cut-short install"), std::string::npos) << asked.Output();
    EXPECT_EQ(Differences(Contents(board), reference.before.contents), "") << asked.Output();
    EXPECT_EQ(StateOf(board), reference.before);

    const qt::RunResult again = Install(board, {});
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(Differences(Contents(board), reference.finished), "");
  }
  std::cout << "[ figures  ] " << points.size() << " kills, " << offered << " of them left a record to take back\n";
  EXPECT_GT(offered, static_cast<int>(points.size()) / 2);
}

// A record that is none of ours is never acted on: the installer names it
// and stops before its first question, changing nothing.
TEST(KilledInstall, ARecordThatIsNotOursStopsTheRunUntouched) {
  qt::Board board;
  board.MakeDirs("BBS");
  board.WriteFile("BBS/INSTALL.JNL", "the sysop's own notes\r\n");
  const auto before = Contents(board);
  const qt::RunResult run = Install(board, {});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("INSTALL.JNL is here, but it does not begin as a record of this installer,"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("GFILES pathname"), std::string::npos);
  EXPECT_EQ(Differences(Contents(board), before), "");
}

}  // namespace
