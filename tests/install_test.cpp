// quarnell-install end to end: keys piped in, a scratch drive C, faketime.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/datetext.h"
#include "platform/asciitext.h"
#include "store/dayhistory.h"
#include "store/defaultboards.h"
#include "store/events.h"
#include "store/fileareas.h"
#include "store/gfiles.h"
#include "store/macros.h"
#include "store/network.h"
#include "store/prompttable.h"
#include "store/sgnode.h"
#include "store/shortmsg.h"
#include "store/status.h"
#include "store/users.h"
#include "store/verbose.h"
#include "store/voting.h"
#include "tests/support/board.h"
#include "tests/support/fieldchecks.h"
#include "tests/support/installedboard.h"
#include "tests/support/liverun.h"

namespace {

namespace fs = std::filesystem;
using qt::BytesOf;
using qt::TextAt;
using qt::WordAt;

constexpr const char* kInstallDay = "2024-03-05 14:05:09";
constexpr const char* kInstallDate = "03/05/24";
const std::string kAllDefaults(9, '\r');

// The keys that answer the first prompt, the data directory, and accept the
// other eight.
std::string DataDirectoryAnswered(const std::string& answer) { return answer + "\r" + std::string(8, '\r'); }

// The builders date their records today; the run was dated by faketime.
std::string Redated(std::string bytes) {
  const std::string today = qc::TodayDateText();
  for (size_t at = bytes.find(today); at != std::string::npos; at = bytes.find(today, at + 1)) {
    bytes.replace(at, today.size(), kInstallDate);
  }
  return bytes;
}

template <typename Record>
std::string Image(const Record& record, int copies = 1) {
  std::string bytes;
  for (int i = 0; i < copies; ++i) bytes += BytesOf(record);
  return bytes;
}

// Names the first differing byte, which the record tables then place.
::testing::AssertionResult SameBytes(const std::string& file, const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << file << ": " << actual.size() << " bytes, expected " << expected.size();
  }
  size_t at = 0;
  while (actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << file << " differs first at offset " << at << ": "
                                       << int(uint8_t(actual[at])) << ", expected " << int(uint8_t(expected[at]));
}

// Every file below a directory with its bytes, to show that a run changed nothing.
std::map<std::string, std::string> Snapshot(const qt::Board& board, const std::string& relative) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.Path(relative))) {
    const std::string name = fs::relative(entry.path(), board.root()).string();
    files[name] = entry.is_directory() ? "<dir>" : board.ReadFile(name);
  }
  return files;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override { board_.MakeDirs("BBS"); }

  qt::RunResult RunInstall(const std::string& keys, std::vector<std::pair<std::string, std::string>> env = {},
                           const std::string& cwd = "BBS") {
    qt::RunOptions options;
    options.cwd = cwd;
    options.stdin_bytes = keys;
    options.fake_time = kInstallDay;
    options.env = std::move(env);
    return board_.Run("quarnell-install", options);
  }

  // The installation's data directory as its STATUS.DAT records it.
  ::testing::AssertionResult GfilesPathIs(const std::string& status_file, std::string_view path) const {
    return TextAt(board_.ReadFile(status_file), "GfilesPath", 0, 79, path);
  }

  qt::Board board_;
};

TEST_F(Install, EveryDefaultAcceptedWritesTheWholeDataSet) {
  const qt::RunResult run =
      RunInstall(kAllDefaults, {{"QUARNELL_SYSTEM_PASSWORD1", "MAPLE"}, {"QUARNELL_SYSTEM_PASSWORD3", "ORCHID"},
                                {"QUARNELL_SYSOP_PASSWORD", "HEDGEHOG"}});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const char* secret : {"MAPLE", "ORCHID", "HEDGEHOG"}) {
    EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(run.out.find("■ Quarnell BBS installed successfully!\n■ Thanks for trying Quarnell!"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("■ conf.dat --► C:\\BBS\\GFILES\\\n■ Move failed!!"), std::string::npos) << run.out;

  for (const char* directory : {"GFILES", "MSGS", "MENUS", "TFILES", "AFILES", "TRAP", "TEMP", "SWAP", "QUEUE",
                                "DLS/SYSOP", "DLS/MISC", "TEMP/1/1", "TEMP/2/1", "TEMP/3/1"}) {
    EXPECT_TRUE(fs::is_directory(board_.Path(std::string("BBS/") + directory))) << directory;
  }
  // Only status.dat stays in the start directory; every other file the
  // installer writes is in GFILES, beside the two file lists, and nothing else.
  // Names as DOS sees them: the case on the host is the mover's.
  const auto files_in = [&](const std::string& directory) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(board_.Path(directory))) {
      if (!entry.is_directory()) files.push_back(qp::AsciiUpper(entry.path().filename().string()));
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto upper = [](std::vector<std::string> names) {
    for (std::string& name : names) name = qp::AsciiUpper(name);
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(files_in("BBS"), upper(qt::WrittenDataFiles(qs::DataFileHome::kStartDirectory)));
  std::vector<std::string> in_gfiles = qt::WrittenDataFiles(qs::DataFileHome::kGfiles);
  in_gfiles.insert(in_gfiles.end(), {"MISC.DIR", "SYSOP.DIR"});
  EXPECT_EQ(files_in("BBS/GFILES"), upper(in_gfiles));

  const qs::InstallPathSet paths = qt::InstalledPaths();
  const qs::NetworkRecord network = qs::BuildDefaultNetwork("Quarnell BBS", "000-000-0000");
  const std::map<std::string, std::string> expected = {
      {"BBS/status.dat", Redated(Image(qs::BuildDefaultStatus(paths, "MAPLE", "ORCHID")))},
      {"BBS/GFILES/SGNODE.DAT", Image(qs::BuildDefaultSgnode())},
      {"BBS/GFILES/MODEM1.DAT", Image(qs::BuildDefaultModem())},
      {"BBS/GFILES/STRING.DAT", Image(qs::BuildDefaultPromptTable("System Operator"))},
      {"BBS/GFILES/FIDONET.DAT", Image(network)},
      {"BBS/GFILES/USER.LST", Redated(Image(qs::BuildDefaultSysop("HEDGEHOG"), 2))},
      {"BBS/GFILES/NAMES.LST", Image(qs::BuildDefaultNameEntry(), 2)},
      {"BBS/GFILES/MACRO.LST", Image(qs::BuildDefaultMacros())},
      {"BBS/GFILES/BOARDS.DAT", Image(qs::BuildDefaultBoard(network))},
      {"BBS/GFILES/UPLOADS.DAT",
       Image(qs::BuildDefaultFileArea(0, "C:\\BBS")) + Image(qs::BuildDefaultFileArea(1, "C:\\BBS"))},
      {"BBS/GFILES/ZLOG.DAT", Image(qs::BuildDefaultDayHistory())},
      {"BBS/GFILES/EVENTS.DAT", Image(qs::BuildDefaultEvent(0)) + Image(qs::BuildDefaultEvent(1))},
      {"BBS/GFILES/GFILES.DAT",
       Image(qs::BuildDefaultGfiles(0, kInstallDate)) + Image(qs::BuildDefaultGfiles(1, kInstallDate))},
      {"BBS/GFILES/VERBOSE.DAT", Image(qs::BuildDefaultVerbose())},
      {"BBS/GFILES/VOTING.DAT", Image(qs::BuildDefaultVoteQuestion(), 20)},
      {"BBS/GFILES/SYSOP.DIR", Image(qs::BuildDefaultFileList())},
      {"BBS/GFILES/MISC.DIR", Image(qs::BuildDefaultFileList())},
  };
  const std::map<std::string, size_t> sizes = {
      {"BBS/status.dat", 5746},        {"BBS/GFILES/SGNODE.DAT", 3},     {"BBS/GFILES/MODEM1.DAT", 242},
      {"BBS/GFILES/STRING.DAT", 3371}, {"BBS/GFILES/FIDONET.DAT", 2048}, {"BBS/GFILES/BOARDS.DAT", 256},
      {"BBS/GFILES/UPLOADS.DAT", 474}, {"BBS/GFILES/EVENTS.DAT", 134},   {"BBS/GFILES/GFILES.DAT", 236},
      {"BBS/GFILES/VERBOSE.DAT", 204}, {"BBS/GFILES/VOTING.DAT", 14240}, {"BBS/GFILES/MACRO.LST", 964},
      {"BBS/GFILES/SYSOP.DIR", 146},   {"BBS/GFILES/MISC.DIR", 146},     {"BBS/GFILES/SHORTMSG.DAT", 163},
  };
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(board_.Exists(name)) << name;
    EXPECT_TRUE(SameBytes(name, board_.ReadFile(name), bytes));
  }
  for (const auto& [name, size] : sizes) EXPECT_EQ(board_.ReadFile(name).size(), size) << name;

  // The dated fields, read from the files themselves.
  const std::string status = board_.ReadFile("BBS/status.dat");
  EXPECT_TRUE(TextAt(status, "GfilesPath", 0, 79, "C:\\BBS\\GFILES\\"));
  EXPECT_TRUE(TextAt(status, "SystemDate", 852, 8, kInstallDate));
  const std::string gfiles = board_.ReadFile("BBS/GFILES/GFILES.DAT");
  EXPECT_TRUE(TextAt(gfiles, "record 0 date", 54, 8, kInstallDate));
  EXPECT_TRUE(TextAt(gfiles, "record 1 date", 118 + 54, 8, kInstallDate));
  EXPECT_TRUE(WordAt(gfiles, "record 1 DayNumber", 118 + 63, 0));
  const std::string message = board_.ReadFile("BBS/GFILES/SHORTMSG.DAT");
  ASSERT_EQ(message.size(), 163u);
  const std::string text(message.begin() + 1, message.begin() + 1 + message[0]);
  EXPECT_EQ(text.substr(0, 37), "System initialized on 03/05/24 at 14:") << text;
  EXPECT_EQ(text.size(), 43u) << text;
  EXPECT_TRUE(TextAt(message, "MessageText", 0, 160, text));
  EXPECT_TRUE(WordAt(message, "word at 161", 161, 1));
}

TEST_F(Install, ShippedFilesMoveWithTheirStampsAndDirectoriesFail) {
  const auto stamp = fs::file_time_type(std::chrono::seconds(745000000));
  const std::map<std::string, std::string> shipped = {
      {"conf.dat", "GFILES"},     {"protocol.dat", "GFILES"}, {"sub.lst", "GFILES"},  {"NEWS.DIR", "GFILES"},
      {"logon.ans", "AFILES"},    {"BYE.MSG", "AFILES"},      {"computer.txt", "AFILES"},
      {"action.cmd", "AFILES"},   {"colors.cfg", "AFILES"},   {"main.mnu", "MENUS"},
  };
  for (const auto& [name, into] : shipped) {
    board_.WriteFile("BBS/" + name, "shipped " + name);
    fs::last_write_time(board_.Path("BBS/" + name), stamp);
  }
  board_.MakeDirs("BBS/X.MNU");  // a directory that the wildcard matches
  const qt::RunResult run = RunInstall(kAllDefaults);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

  for (const auto& [name, into] : shipped) {
    std::string found;
    for (const auto& entry : fs::directory_iterator(board_.Path("BBS/" + into))) {
      std::string host = entry.path().filename().string();
      std::string upper = host, wanted = name;
      for (char& c : upper) c = static_cast<char>(toupper(c));
      for (char& c : wanted) c = static_cast<char>(toupper(c));
      if (upper == wanted) found = host;
    }
    ASSERT_FALSE(found.empty()) << name << " not in " << into;
    EXPECT_EQ(board_.ReadFile("BBS/" + into + "/" + found), "shipped " + name);
    EXPECT_EQ(fs::last_write_time(board_.Path("BBS/" + into + "/" + found)), stamp) << name;
    EXPECT_FALSE(board_.Exists("BBS/" + name)) << name;
  }
  EXPECT_NE(run.out.find("■ LOGON.ANS --► C:\\BBS\\AFILES\\\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("■ X.MNU --► C:\\BBS\\MENUS\\\n■ Move failed!!"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::is_directory(board_.Path("BBS/X.MNU")));
}

TEST_F(Install, EarlierInstallationDeclinedOrStoppedAtGfiles) {
  ASSERT_EQ(RunInstall(kAllDefaults).exit_code, 0);
  const auto before = Snapshot(board_, "BBS");

  const qt::RunResult declined = RunInstall("\r");
  EXPECT_EQ(declined.exit_code, 1);
  EXPECT_NE(declined.out.find("WARNING!!  \"STATUS.DAT\" file already exists.."), std::string::npos) << declined.out;
  EXPECT_NE(declined.out.find("Proceed? No"), std::string::npos) << declined.out;
  EXPECT_EQ(declined.out.find("GFILES pathname"), std::string::npos);
  EXPECT_EQ(Snapshot(board_, "BBS"), before);

  const qt::RunResult again = RunInstall("y" + kAllDefaults);
  EXPECT_EQ(again.exit_code, 1) << again.out << again.err;
  EXPECT_NE(again.out.find("Proceed? Yes"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("■ Error creating directory \"C:\\BBS\\GFILES\""), std::string::npos) << again.out;
  EXPECT_EQ(Snapshot(board_, "BBS"), before);
}

// The board's lock, as the nights take it. While a night holds it (the
// home directory's lock) or a sysop's backup does (flock(1) on DUSKWORK.LCK),
// or a night is under way, a reinstall into new directories writes nothing
// and says why; before, it replaced STATUS.DAT under the night. While an
// installer runs, a night and an undo end at once with 253 and their line.
TEST_F(Install, TheBoardsLockKeepsTheInstallerAndTheNightsApart) {
  ASSERT_EQ(RunInstall(kAllDefaults).exit_code, 0);
  const std::string elsewhere = "y" + DataDirectoryAnswered("C:\\BBS\\NEWDATA");
  for (const char* holder : {"BBS", "BBS/DUSKWORK.LCK"}) {
    SCOPED_TRACE(holder);
    const bool file = std::string(holder) != "BBS";
    if (file) board_.WriteFile(holder, "");
    const auto before = Snapshot(board_, "BBS");
    const int fd = ::open(board_.Path(holder).c_str(), O_RDONLY | O_CLOEXEC | (file ? 0 : O_DIRECTORY));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const qt::RunResult run = RunInstall(elsewhere);
    ::close(fd);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("quarnell-install: another program holds this directory's lock "
                           "(C:\\BBS\\DUSKWORK.LCK): a duskwork run, an undo, a backup or another "
                           "quarnell-install; nothing was written."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "") << "the screen opened";
    EXPECT_EQ(Snapshot(board_, "BBS"), before);
    if (file) fs::remove(board_.Path(holder));
  }

  // A night under way: held still once it has taken the lock.
  {
    qt::RunOptions counting;
    counting.args = {"--calls-named", "flock", "duskwork", "2"};
    counting.cwd = "BBS";
    const qt::RunResult counted = board_.Run("faultrun", counting);
    ASSERT_EQ(counted.exit_code, 0) << counted.out << counted.err;
    std::istringstream flocks(counted.err.substr(counted.err.find("flock at") + 8));
    long first = 0, second = 0;
    ASSERT_TRUE(flocks >> first >> second) << counted.err;
    qt::LiveRun night(board_, qt::ProgramPath("faultrun"), "BBS", false,
                      {"--signal-at", std::to_string(second + 1), "--signal", "STOP", "duskwork", "2"});
    ASSERT_TRUE(night.WaitUntilStopped()) << night.Output();
    const auto during = Snapshot(board_, "BBS");
    const qt::RunResult run = RunInstall(elsewhere);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("quarnell-install: another program holds this directory's lock"), std::string::npos)
        << run.err;
    EXPECT_EQ(Snapshot(board_, "BBS"), during);
    night.Signal(SIGCONT);
    EXPECT_EQ(night.Wait(), 0) << night.Output();
  }

  const auto installed = Snapshot(board_, "BBS");
  qt::LiveRun installer(board_, qt::ProgramPath("quarnell-install"), "BBS");
  installer.Type("y");
  ASSERT_TRUE(installer.WaitFor("miscellaneous text files will be located.")) << installer.Output();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"1", "p"}, {"--undo"}}) {
    const qt::RunResult night = board_.Run("duskwork", args, "BBS", kInstallDay);
    EXPECT_EQ(night.exit_code, 253) << night.out << night.err;
    EXPECT_NE(night.out.find("Another DUSKWORK run holds this board (C:\\BBS\\DUSKWORK.LCK); this run changed "
                             "nothing."),
              std::string::npos)
        << night.out;
  }
  installer.CloseInput();
  EXPECT_EQ(installer.Wait(), 1) << installer.Output();
  EXPECT_EQ(Snapshot(board_, "BBS"), installed);
}

TEST_F(Install, LowerCaseAnswerKeepsItsCaseWithOneBackslash) {
  // The first key typed replaces the default; the other eight are accepted.
  const qt::RunResult run = RunInstall(DataDirectoryAnswered("c:\\bbs\\data\\\\\\"));
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(GfilesPathIs("BBS/status.dat", "c:\\bbs\\data\\"));
  EXPECT_TRUE(board_.Exists("BBS/DATA/USER.LST"));
  EXPECT_NE(run.out.find("■ user.lst --► c:\\bbs\\data\\\n"), std::string::npos) << run.out;
}

TEST_F(Install, EndOfInputAtAQuestionWritesNothing) {
  const qt::RunResult run = RunInstall("\r\r\r");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(fs::is_empty(board_.Path("BBS")));
}

TEST_F(Install, StartDirectoryWithoutDosFormStopsBeforeTheFirstScreen) {
  board_.MakeDirs("long directory name");
  const qt::RunResult run = RunInstall(kAllDefaults, {}, "long directory name");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("QUARNELL_DRIVES"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(board_.Path("long directory name")));
}

TEST_F(Install, SecondStageRunsOnlyWhenExecutable) {
  board_.WriteFile("BBS/install2.exe", "#!/bin/sh\necho ran > stage2.ran\n");
  ASSERT_EQ(RunInstall(kAllDefaults).exit_code, 0);
  EXPECT_FALSE(board_.Exists("BBS/stage2.ran"));  // not executable: not run

  qt::Board fresh;
  fresh.MakeDirs("BBS");
  fresh.WriteFile("BBS/install2.exe", "#!/bin/sh\necho ran > stage2.ran\nexit 7\n");
  fs::permissions(fresh.Path("BBS/install2.exe"), fs::perms::owner_exec, fs::perm_options::add);
  qt::RunOptions options;
  options.cwd = "BBS";
  options.stdin_bytes = kAllDefaults;
  const qt::RunResult run = fresh.Run("quarnell-install", options);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;  // its failure is not ours
  EXPECT_EQ(fresh.ReadFile("BBS/stage2.ran"), "ran\n");
}

TEST_F(Install, HelpAndVersionPrintAndAnyOtherArgumentIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_part;  // empty: nothing on standard output
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "Usage: quarnell-install [--help | --version]\n", ""},
      {{"--version"}, 0, "quarnell-install 4.4.0 (Quarnell v4.4c)\n", ""},
      {{"-x"}, 2, "", "Usage: quarnell-install [--help | --version]\n"},
      {{"1"}, 2, "", "Usage: quarnell-install [--help | --version]\n"},
      {{"--help", "--version"}, 2, "", "Usage: quarnell-install [--help | --version]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " ..." : ""));
    qt::RunOptions options;
    options.args = c.args;
    options.cwd = "BBS";
    options.stdin_bytes = kAllDefaults;
    const qt::RunResult run = board_.Run("quarnell-install", options);
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (c.out_part.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out.find(c.out_part), 0u) << run.out;
    }
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(fs::is_empty(board_.Path("BBS")));
  }
}

// The longest default, \GFILES\ and its like, adds eight characters to the
// start directory, and the field holds 60; the file area DLS\SYSOP\ adds
// eleven, and uploads.dat holds 40.
TEST_F(Install, StartDirectoryTooLongForItsPathsIsRefusedWithNothingWritten) {
  const std::string fits = "BBS/AAAAAAAA/BBBBBBBB/CCCC";  // C:\BBS\... 29 characters
  const std::string too_long = fits + "E";
  board_.MakeDirs(fits);
  board_.MakeDirs(too_long);

  const qt::RunResult refused = RunInstall(kAllDefaults, {}, too_long);
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("30 characters long"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("at most 29 characters"), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::is_empty(board_.Path(too_long)));

  const qt::RunResult run = RunInstall(kAllDefaults, {}, fits);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(GfilesPathIs(fits + "/status.dat", "C:\\BBS\\AAAAAAAA\\BBBBBBBB\\CCCC\\GFILES\\"));
  EXPECT_TRUE(TextAt(board_.ReadFile(fits + "/GFILES/uploads.dat"), "AreaPath", 54, 40,
                     "C:\\BBS\\AAAAAAAA\\BBBBBBBB\\CCCC\\DLS\\SYSOP\\"));
}

TEST_F(Install, AnswerWithForwardSlashesIsStoredWithBackslashes) {
  const qt::RunResult run = RunInstall(DataDirectoryAnswered("C:/BBS/DATA/"));
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(GfilesPathIs("BBS/status.dat", "C:\\BBS\\DATA\\"));
  EXPECT_TRUE(board_.Exists("BBS/DATA/USER.LST"));
}

// ---------------------------------------------------------------------------
// Moves that fail: the run goes on, and the closing lines then name each file
// that did not reach its directory, with exit code 1.

qt::RunOptions FaultrunInstall(std::vector<std::string> faultrun_args) {
  qt::RunOptions options;
  options.args = std::move(faultrun_args);
  options.args.push_back("install");
  options.cwd = "BBS";
  options.stdin_bytes = kAllDefaults;
  options.fake_time = kInstallDay;
  return options;
}

// The closing lines of an incomplete run, as the piped transcript shows them.
std::string IncompleteLines(const std::vector<std::string>& files) {
  std::string lines = "■ Quarnell BBS installation is INCOMPLETE!\n■ These files did not reach their directories:\n";
  for (const std::string& file : files) lines += "■   " + file + "\n";
  return lines + "■ Make room or fix the cause, then move them there by hand.\n";
}

TEST_F(Install, TooLittleRoomForOneGeneratedOrOneShippedFileEndsIncomplete) {
  // VOTING.DAT (14240 bytes) needs 14 KB, every other data file far less.
  struct Case {
    const char* label;
    int64_t free_kilobytes;
    size_t shipped_size;  // of a shipped LOGO.ANS; 0: none
    std::string named;
  } cases[] = {
      {"generated", 14, 0, "voting.dat --► C:\\BBS\\GFILES\\"},
      {"shipped", 16, 17000, "LOGO.ANS --► C:\\BBS\\AFILES\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qt::Board board;
    board.MakeDirs("BBS");
    if (c.shipped_size > 0) board.WriteFile("BBS/logo.ans", std::string(c.shipped_size, 'a'));
    const qt::RunResult run =
        board.Run("faultrun", FaultrunInstall({"--free-bytes", std::to_string(c.free_kilobytes * 1024)}));
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(c.named + "\n■ Move failed: Insufficient space!!\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n\n" + IncompleteLines({c.named})), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("installed successfully"), std::string::npos);
    // The absent shipped files are the package's business, not a failure.
    EXPECT_NE(run.out.find("■ conf.dat --► C:\\BBS\\GFILES\\\n■ Move failed!!"), std::string::npos);
  }
}

// An I/O error at the start of the last move, that of a shipped menu: found
// by failing calls of the run's end, every tenth going back, until one
// refuses the move itself (a move makes some two hundred calls, most of them
// directory lookups, and the refusing ones lie at its start).
TEST_F(Install, AnIoErrorThatStopsTheMoveOfAShippedFileEndsIncomplete) {
  board_.WriteFile("BBS/main.mnu", "menu");
  const qt::RunResult counted = board_.Run("faultrun", FaultrunInstall({"--count"}));
  ASSERT_EQ(counted.exit_code, 0) << counted.out << counted.err;
  const size_t at = counted.err.find("faultrun: calls ");
  ASSERT_NE(at, std::string::npos) << counted.err;
  const long calls = std::stol(counted.err.substr(at + 16));

  const std::string failed_move = "■ MAIN.MNU --► C:\\BBS\\MENUS\\\n■ Move failed!!\n";
  bool found = false;
  for (long n = calls; n > calls - 600 && !found; n -= 10) {
    qt::Board board;
    board.MakeDirs("BBS");
    board.WriteFile("BBS/main.mnu", "menu");
    const qt::RunResult run = board.Run("faultrun", FaultrunInstall({"--fail-at", std::to_string(n), "--errno", "EIO"}));
    if (run.out.find(failed_move) == std::string::npos) continue;
    found = true;
    SCOPED_TRACE("call " + std::to_string(n));
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(IncompleteLines({"MAIN.MNU --► C:\\BBS\\MENUS\\"})), std::string::npos) << run.out;
    EXPECT_EQ(board.ReadFile("BBS/main.mnu"), "menu");
  }
  EXPECT_TRUE(found) << "no failing call refused the move of MAIN.MNU";
}

// A disk that fills during the copy, after the free-space figure let the
// move go ahead: that move fails, the source stays, no temporary is left,
// and the moves after it still go on. The run's last writes but one are
// those of the last moves: SYSOP.DIR (generated) and then MAIN.MNU
// (shipped); the last one is the line of its record that says so.
TEST_F(Install, AFullDiskDuringTheCopyOfAGeneratedOrAShippedFileEndsIncomplete) {
  board_.WriteFile("BBS/main.mnu", "menu");
  const qt::RunResult traced = board_.Run("faultrun", FaultrunInstall({"--calls-named", "write"}));
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  std::vector<long> writes;
  const size_t at = traced.err.find("faultrun: write at");
  ASSERT_NE(at, std::string::npos) << traced.err;
  std::istringstream numbers(traced.err.substr(at + 18, traced.err.find('\n', at) - at - 18));
  for (long n; numbers >> n;) writes.push_back(n);
  ASSERT_GE(writes.size(), 3u);

  struct Case {
    long write;
    std::string named, source, temporary, moved;  // moved: another file that went ahead
  } cases[] = {
      {writes[writes.size() - 3], "SYSOP.DIR --► C:\\BBS\\GFILES\\", "BBS/SYSOP.DIR", "BBS/GFILES/SYSOP.$$$",
       "BBS/MENUS/MAIN.MNU"},
      {writes[writes.size() - 2], "MAIN.MNU --► C:\\BBS\\MENUS\\", "BBS/main.mnu", "BBS/MENUS/MAIN.$$$",
       "BBS/GFILES/SYSOP.DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    qt::Board board;
    board.MakeDirs("BBS");
    board.WriteFile("BBS/main.mnu", "menu");
    const qt::RunResult run =
        board.Run("faultrun", FaultrunInstall({"--fail-at", std::to_string(c.write), "--errno", "ENOSPC"}));
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("Runtime error"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("■ " + c.named + "\n■ Move failed!!\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(IncompleteLines({c.named})), std::string::npos) << run.out;
    EXPECT_TRUE(board.Exists(c.source));
    EXPECT_FALSE(board.Exists(c.temporary));
    EXPECT_TRUE(board.Exists(c.moved));
  }
}

// A tmpfs of `size` mounted on a directory of the board for the length of a
// test; mounted() is false where that cannot be done (not root, no tmpfs).
class Mount {
 public:
  Mount(const std::string& path, const std::string& size) : path_(path) {
    if (geteuid() != 0) return;
    qt::RunOptions options;
    options.args = {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", path};
    mounted_ = qt::RunProgram("/bin/mount", options).exit_code == 0;
  }
  ~Mount() {
    if (!mounted_) return;
    qt::RunOptions options;
    options.args = {path_};
    qt::RunProgram("/bin/umount", options);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A small file system mounted below the board: the room is that of the
// destination's own file system, so the files that do not fit get their
// space line, the others move, and nothing ends in a run-time error.
TEST_F(Install, ASmallFileSystemBelowTheBoardRefusesWhatDoesNotFit) {
  board_.MakeDirs("BBS/SMALL");
  Mount small(board_.Path("BBS/SMALL"), "16k");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (root is needed)";

  const qt::RunResult run = RunInstall(DataDirectoryAnswered("C:\\BBS\\SMALL\\GFILES\\"));
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_EQ(run.out.find("Runtime error"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("■ voting.dat --► C:\\BBS\\SMALL\\GFILES\\\n■ Move failed: Insufficient space!!"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("■   voting.dat --► C:\\BBS\\SMALL\\GFILES\\\n"), std::string::npos) << run.out;
  EXPECT_TRUE(board_.Exists("BBS/voting.dat"));             // still in the start directory
  EXPECT_TRUE(board_.Exists("BBS/SMALL/GFILES/USER.LST"));  // what fitted has moved
}

// The reverse: the drive's root is nearly full, the board's own file system
// below it has room, and every move goes ahead.
TEST_F(Install, AFullDriveRootDoesNotRefuseARoomyFileSystemBelowIt) {
  board_.MakeDirs("TINY");
  Mount tiny(board_.Path("TINY"), "4k");
  if (!tiny.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (root is needed)";
  board_.MakeDirs("TINY/BBS");
  Mount roomy(board_.Path("TINY/BBS"), "1m");
  ASSERT_TRUE(roomy.mounted());

  const qt::RunResult run = RunInstall(kAllDefaults, {{"QUARNELL_DRIVES", "C=" + board_.Path("TINY")}}, "TINY/BBS");
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("Insufficient space"), std::string::npos) << run.out;
  EXPECT_TRUE(board_.Exists("TINY/BBS/GFILES/VOTING.DAT"));
}

}  // namespace
