// Kept nights: duskwork --keep N keeps what a night changes, --undo puts the
// board back as it was before the newest kept night. The board is compared
// whole, byte for byte with modes and owners, before the night and after the
// undo; kills and failing calls at every point of both leave a board that
// the next --undo puts back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/recordfile.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/sweep.h"

namespace {

namespace fs = std::filesystem;
using namespace qt::sweep;
using qt::BytesOf;

constexpr int kUndoRefused = 252;
constexpr char kCurrentLog[] = "BBS/TRAP/S1OP.LOG";

// ---------------------------------------------------------------------------
// The whole board: every file and directory with its bytes, mode and owner.

struct Entry {
  bool directory = false;
  std::string bytes;
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
  bool operator==(const Entry&) const = default;
};

using Image = std::map<std::string, Entry>;

// Where a test puts the board on a file system of its own, its image, and
// what fills that file system.
constexpr char kFileSystemImage[] = "coarse.img";
constexpr char kFiller[] = "BBS/FILLER.BIN";

Image ImageOf(const qt::Board& board) {
  Image image;
  for (const auto& item : fs::recursive_directory_iterator(board.root())) {
    const std::string relative = fs::relative(item.path(), board.root()).string();
    if (relative == kFileSystemImage || relative == kFiller) continue;  // not the board's
    struct stat status {};
    EXPECT_EQ(lstat(item.path().c_str(), &status), 0);
    Entry entry;
    entry.directory = S_ISDIR(status.st_mode);
    entry.mode = status.st_mode & 07777;
    entry.owner = status.st_uid;
    entry.group = status.st_gid;
    if (S_ISLNK(status.st_mode)) {
      entry.bytes = "-> " + fs::read_symlink(item.path()).string();
    } else if (S_ISREG(status.st_mode) && status.st_size > (int64_t{64} << 20)) {
      entry.bytes = "(" + std::to_string(status.st_size) + " bytes)";  // a planted huge file, never read
    } else if (S_ISREG(status.st_mode)) {  // (a FIFO is never opened)
      std::ifstream in(item.path(), std::ios::binary);
      entry.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    image[relative] = std::move(entry);
  }
  return image;
}

std::string Differences(const Image& now, const Image& expected) {
  std::string text;
  for (const auto& [path, entry] : expected) {
    auto it = now.find(path);
    if (it == now.end()) {
      text += "\n  " + path + " is missing";
    } else if (it->second.bytes != entry.bytes) {
      text += "\n  " + path + " has other bytes (" + std::to_string(it->second.bytes.size()) + " for " +
              std::to_string(entry.bytes.size()) + ")";
    } else if (!(it->second == entry)) {
      text += "\n  " + path + " has another mode or owner";
    }
  }
  for (const auto& [path, entry] : now) {
    if (!expected.contains(path)) text += "\n  " + path + " is left over";
  }
  return text;
}

bool IsUndoLine(std::string_view line) {
  return line.starts_with("Maintenance of ") && line.ends_with(" undone via DUSKWORK.EXE\r\n");
}

// The board as before the night, but for the line the undo writes at the
// end of the node's current sysop log (`undo_lines` of them).
// The name under which an image holds a file, matched as DOS matches names
// (a night respells the logs it renames and creates).
std::string NameIn(const Image& image, const std::string& relative) {
  for (const auto& [path, entry] : image) {
    if (Upper(path) == Upper(relative)) return path;
  }
  return relative;
}

std::string DifferencesFromBefore(Image now, const Image& before, const std::string& any_case_log,
                                  int undo_lines = 1) {
  std::string text;
  if (undo_lines > 0) {
    const std::string log = NameIn(before, any_case_log);
    if (NameIn(now, any_case_log) != log) return "\n  " + any_case_log + " came back under another name";
    auto it = now.find(log);
    const std::string old = before.contains(log) ? before.at(log).bytes : "";
    if (it == now.end() || !it->second.bytes.starts_with(old)) return "\n  " + log + " lost its old lines";
    std::string added = it->second.bytes.substr(old.size());
    for (int k = 0; k < undo_lines; ++k) {
      const size_t end = added.find("\r\n");
      if (end == std::string::npos || !IsUndoLine(added.substr(0, end + 2))) {
        return "\n  " + log + " does not end with " + std::to_string(undo_lines) + " undo lines: " + added;
      }
      added.erase(0, end + 2);
    }
    if (!added.empty()) return "\n  " + log + " has more after the undo lines: " + added;
    if (before.contains(log)) {
      it->second.bytes = old;
    } else {
      // A log that the undo itself started: the board had none.
      now.erase(it);
    }
  }
  return text + Differences(now, before);
}

// ---------------------------------------------------------------------------
// Running duskwork on the board.

qt::RunResult Duskwork(const qt::Board& board, std::vector<std::string> args, const std::string& when = kRunTime) {
  qt::RunOptions options;
  options.args = std::move(args);
  options.cwd = "BBS";
  options.fake_time = when;
  return board.Run("duskwork", options);
}

qt::RunResult Undo(const qt::Board& board, bool force = false) {
  return Duskwork(board, force ? std::vector<std::string>{"--undo", "--force"} : std::vector<std::string>{"--undo"});
}

std::string Output(const qt::RunResult& run) { return run.out + run.err; }

// The night most tests keep: node 1 with packing, three nights kept.
const std::vector<std::string> kKeptNight = {"--keep", "3", "1", "p"};

void EditStatus(const qt::Board& board, const std::function<void(qs::StatusRecord&)>& edit) {
  std::string bytes = board.ReadFile("BBS/STATUS.DAT");
  auto status = RecordAt<qs::StatusRecord>(bytes, 0);
  edit(status);
  board.WriteFile("BBS/STATUS.DAT", BytesOf(status));
}

void SetBoardLimits(const qt::Board& board, uint16_t limit) {
  std::string boards = board.ReadFile("BBS/GFILES/BOARDS.DAT");
  for (size_t at = 0; at + sizeof(qs::BoardRecord) <= boards.size(); at += sizeof(qs::BoardRecord)) {
    auto record = RecordAt<qs::BoardRecord>(boards, at);
    record.MaxMessages.set(limit);
    PutRecordAt(boards, at, record);
  }
  board.WriteFile("BBS/GFILES/BOARDS.DAT", boards);
}

void Chmod(const qt::Board& board, const std::string& relative, fs::perms perms) {
  fs::permissions(board.Find(relative), perms);
}

// A small generated board (the mail base and three boards, two of them
// trimmed) whose files have modes of their own, so that a file that came
// back with the wrong mode shows.
const BoardShape kSmallBoard{.boards = 3, .messages = 60, .users = 20, .history_days = 10, .seed = 5};

void WriteSmallBoard(const qt::Board& board) {
  WriteBoard(board, kSmallBoard);
  using fs::perms;
  Chmod(board, "BBS/GFILES/USER.LST", perms::owner_read | perms::owner_write | perms::group_read);
  Chmod(board, "BBS/MSGS/BOARD2.MIX", perms::owner_read | perms::owner_write);
  Chmod(board, "BBS/TRAP/S1OP1.LOG", perms::owner_read | perms::owner_write | perms::others_read);
  Chmod(board, "BBS/STATUS.DAT", perms::owner_read | perms::owner_write | perms::group_all);
}

// ---------------------------------------------------------------------------
// Each kind of night, kept and undone.

struct NightKind {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const qt::Board&)> prepare;  // after the small board is written
  const char* current_log;                        // of the node that runs
  int exit_code = 0;
};

std::vector<NightKind> NightKinds() {
  auto nothing = [](const qt::Board&) {};
  return {
      {"log-only", {"--keep", "3", "2"},
       [](const qt::Board& board) {
         board.WriteFile("BBS/TRAP/S2OP.LOG", "node two's callers\r\n");
         board.WriteFile("BBS/TRAP/s2op2.log", "the day before on node two\r\n");
       },
       "BBS/TRAP/S2OP.LOG"},
      {"log-only, node without logs", {"--keep", "3", "3"}, nothing, "BBS/TRAP/s3op.log"},
      {"full, same day", {"--keep", "3", "1"},
       [](const qt::Board& board) { EditStatus(board, [](qs::StatusRecord& s) { s.LastRunDate = qt::kToday; }); },
       kCurrentLog},
      {"rollover", {"--keep", "3", "1"}, nothing, kCurrentLog},
      {"rollover without a history", {"--keep", "3", "1"},
       [](const qt::Board& board) { fs::remove(board.Find("BBS/GFILES/ZLOG.DAT")); }, kCurrentLog},
      {"packing", {"--keep", "3", "1", "p"}, [](const qt::Board& board) { SetBoardLimits(board, 0); }, kCurrentLog},
      {"packing with a trim", {"--keep", "3", "1", "p"}, nothing, kCurrentLog},
      {"a log count of 0", {"--keep", "1", "1", "p"},
       [](const qt::Board& board) { EditStatus(board, [](qs::StatusRecord& s) { s.SysopLogCount = 0; }); },
       kCurrentLog},
      {"failed, changed nothing", {"--keep", "3", "1", "p"},
       [](const qt::Board& board) { Chmod(board, "BBS/GFILES/ZLOG.DAT", fs::perms::owner_read); }, kCurrentLog, 5},
  };
}

TEST(KeptNight, UndoGivesBackTheWholeBoardOfBeforeForEachKindOfNight) {
  for (const NightKind& kind : NightKinds()) {
    SCOPED_TRACE(kind.name);
    qt::Board board;
    WriteSmallBoard(board);
    kind.prepare(board);
    const Image before = ImageOf(board);
    qt::RunResult night = Duskwork(board, kind.args);
    ASSERT_EQ(night.exit_code, kind.exit_code) << Output(night);
    if (kind.exit_code == 0) {
      ASSERT_NE(Differences(ImageOf(board), before), "") << "the night changed nothing";
      ASSERT_TRUE(board.Exists("BBS/NIGHTS/1/NIGHT.LST"));
    }
    qt::RunResult undo = Undo(board);
    if (kind.exit_code != 0) {
      // Nothing was kept, and there is nothing to take back.
      EXPECT_EQ(undo.exit_code, kUndoRefused) << Output(undo);
      EXPECT_NE(undo.out.find("No kept night to undo"), std::string::npos) << undo.out;
      EXPECT_EQ(Differences(ImageOf(board), before), "");
      continue;
    }
    ASSERT_EQ(undo.exit_code, 0) << Output(undo);
    EXPECT_EQ(DifferencesFromBefore(ImageOf(board), before, kind.current_log), "");
    // The night is gone from the list.
    EXPECT_EQ(Undo(board).exit_code, kUndoRefused);
  }
}

Image WithoutNights(Image image) {
  std::erase_if(image, [](const auto& entry) { return entry.first.starts_with("BBS/NIGHTS"); });
  return image;
}

TEST(KeptNight, ThreeNightsUndoneInTurnGiveBackTheBoardBeforeEach) {
  qt::Board board;
  WriteSmallBoard(board);
  const std::vector<std::string> days = {"2024-03-05 04:00:00", "2024-03-06 04:00:00", "2024-03-07 04:00:00",
                                         "2024-03-08 04:00:00"};
  std::vector<Image> before;
  for (const std::string& day : days) {
    before.push_back(ImageOf(board));
    qt::RunResult night = Duskwork(board, {"--keep", "3", "1", "p"}, day);
    ASSERT_EQ(night.exit_code, 0) << Output(night);
  }
  // Three kept: the first night went when the fourth was kept.
  EXPECT_TRUE(board.Exists("BBS/NIGHTS/3/NIGHT.LST"));
  EXPECT_FALSE(board.Exists("BBS/NIGHTS/4"));
  for (size_t k = days.size(); k-- > 1;) {
    SCOPED_TRACE("undoing night " + std::to_string(k + 1));
    qt::RunResult undo = Undo(board);
    ASSERT_EQ(undo.exit_code, 0) << Output(undo);
    // The board; the nights still kept are compared by what they give back.
    EXPECT_EQ(DifferencesFromBefore(WithoutNights(ImageOf(board)), WithoutNights(before[k]), kCurrentLog), "");
    EXPECT_EQ(board.Exists("BBS/NIGHTS/" + std::to_string(k - 1)), k > 1);
    EXPECT_FALSE(board.Exists("BBS/NIGHTS/" + std::to_string(k)));
  }
  const Image after_three = ImageOf(board);
  qt::RunResult fourth = Undo(board);
  EXPECT_EQ(fourth.exit_code, kUndoRefused) << Output(fourth);
  EXPECT_EQ(Differences(ImageOf(board), after_three), "");
}

// The board works after the night: the undo would lose that work, so it
// refuses and names the file, and --force restores anyway.
struct BoardWork {
  const char* name;
  std::function<void(const qt::Board&)> work;
  std::vector<std::string> named;  // DOS names the refusal must give
};

TEST(KeptNight, UndoRefusesAfterTheBoardHasWorkedAndForceRestores) {
  const std::vector<BoardWork> rows = {
      {"a new message",
       [](const qt::Board& board) {
         std::string brd = board.ReadFile("BBS/MSGS/BOARD1.BRD");
         std::string mix = board.ReadFile("BBS/MSGS/BOARD1.MIX");
         auto entry = qc::ZeroRecord<qs::MessageIndexEntry>();
         entry.EntryFlags.insert(qs::kActive);
         entry.HeaderPos.set(static_cast<int32_t>(brd.size()));
         board.WriteFile("BBS/MSGS/BOARD1.BRD", brd + BytesOf(qc::ZeroRecord<qs::MessageHeader>()));
         board.WriteFile("BBS/MSGS/BOARD1.MIX", mix + BytesOf(entry));
       },
       {"C:\\BBS\\MSGS\\BOARD1.BRD", "C:\\BBS\\MSGS\\BOARD1.MIX"}},
      {"a user record changed in place",
       [](const qt::Board& board) {
         std::fstream users(board.Find("BBS/GFILES/USER.LST"), std::ios::in | std::ios::out | std::ios::binary);
         users.seekp(sizeof(qs::UserRecord) + 3);
         users.put('Z');
       },
       {"C:\\BBS\\GFILES\\USER.LST"}},
      {"a caller in the sysop log",
       [](const qt::Board& board) {
         std::ofstream log(board.Find(kCurrentLog), std::ios::app | std::ios::binary);
         log << "Caller three logged on\r\n";
       },
       {"C:\\BBS\\TRAP\\S1OP.LOG"}},
  };
  for (const BoardWork& row : rows) {
    SCOPED_TRACE(row.name);
    qt::Board board;
    WriteSmallBoard(board);
    const Image before = ImageOf(board);
    ASSERT_EQ(Duskwork(board, {"--keep", "2", "1", "p"}).exit_code, 0);
    row.work(board);
    const Image worked = ImageOf(board);
    qt::RunResult refused = Undo(board);
    EXPECT_EQ(refused.exit_code, kUndoRefused) << Output(refused);
    for (const std::string& name : row.named) EXPECT_NE(refused.out.find(name), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("--force"), std::string::npos);
    EXPECT_EQ(Differences(ImageOf(board), worked), "") << "a refused undo changed the board";
    qt::RunResult forced = Undo(board, true);
    ASSERT_EQ(forced.exit_code, 0) << Output(forced);
    EXPECT_EQ(DifferencesFromBefore(ImageOf(board), before, kCurrentLog), "");
  }
}

// An undo that was stopped part-way leaves a board half put back: no night
// may run on it, and the next undo finishes without asking again.
TEST(KeptNight, AStoppedUndoHoldsBackEveryNightUntilTheNextUndoFinishesIt) {
  qt::Board board;
  WriteSmallBoard(board);
  const Image before = ImageOf(board);
  ASSERT_EQ(Duskwork(board, kKeptNight).exit_code, 0);
  // The undo had begun, and had put one file back, when it was stopped.
  board.WriteFile("BBS/NIGHTS/1/UNDO.GO", "");
  board.WriteFile("BBS/GFILES/USER.LST", before.at("BBS/GFILES/USER.LST").bytes);
  const Image stopped = ImageOf(board);
  for (const std::vector<std::string>& night : {kKeptNight, std::vector<std::string>{"1", "p"},
                                                std::vector<std::string>{"2"}}) {
    qt::RunResult run = Duskwork(board, night);
    EXPECT_EQ(run.exit_code, kUndoRefused) << Output(run);
    EXPECT_NE(run.out.find("stopped part-way; run DUSKWORK --undo"), std::string::npos) << run.out;
    EXPECT_EQ(Differences(ImageOf(board), stopped), "");
  }
  qt::RunResult undo = Undo(board);
  ASSERT_EQ(undo.exit_code, 0) << Output(undo);
  EXPECT_EQ(DifferencesFromBefore(ImageOf(board), before, kCurrentLog), "");
}

// The undo is a run like a night: it waits for no one and changes nothing
// while another run holds the board.
TEST(KeptNight, UndoRefusesWhileAnotherRunHoldsTheBoard) {
  qt::Board board;
  WriteSmallBoard(board);
  ASSERT_EQ(Duskwork(board, kKeptNight).exit_code, 0);
  const Image kept = ImageOf(board);
  const int fd = open(board.Path("BBS/DUSKWORK.LCK").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  qt::RunResult busy = Undo(board, true);
  EXPECT_EQ(busy.exit_code, 253) << Output(busy);
  Image held = ImageOf(board);
  held.erase("BBS/DUSKWORK.LCK");
  EXPECT_EQ(Differences(held, kept), "");
  close(fd);
  fs::remove(board.Path("BBS/DUSKWORK.LCK"));
}

// A night's name in NIGHTS that is a symbolic link to a directory elsewhere:
// removing that night (a left-over, or the oldest as it goes) empties no
// directory but its own. The run stops with its error and the files there
// stay.
TEST(KeptNight, ANightNameThatLeadsElsewhereIsNeverEmptied) {
  struct Row {
    const char* name;
    std::vector<std::string> night;
    std::function<void(const qt::Board&, const std::string&)> plant;
  };
  const std::vector<Row> rows = {
      {"a left-over NEW", kKeptNight,
       [](const qt::Board& board, const std::string& elsewhere) {
         fs::create_directory_symlink(elsewhere, board.Path("BBS/NIGHTS/NEW"));
       }},
      {"the oldest night, going", {"--keep", "1", "1", "p"},
       [](const qt::Board& board, const std::string& elsewhere) {
         fs::rename(board.Path("BBS/NIGHTS/1"), board.Path("BBS/NIGHTS/ASIDE"));
         fs::create_directory_symlink(elsewhere, board.Path("BBS/NIGHTS/1"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qt::Board board;
    WriteSmallBoard(board);
    ASSERT_EQ(Duskwork(board, row.night).exit_code, 0);
    fs::create_directory(board.Path("ELSEWHERE"));
    board.WriteFile("ELSEWHERE/00000001.KEP", "the sysop's own file\r\n");
    const std::string elsewhere = board.Path("ELSEWHERE");
    row.plant(board, elsewhere);
    qt::RunResult night = Duskwork(board, row.night);
    EXPECT_NE(night.exit_code, 0) << Output(night);
    EXPECT_NE(Output(night).find("NIGHTS\\"), std::string::npos) << Output(night);
    EXPECT_EQ(board.ReadFile("ELSEWHERE/00000001.KEP"), "the sysop's own file\r\n");
  }
}

// ---------------------------------------------------------------------------
// Options.

TEST(KeptNight, BadNightOptionsAreUsageErrorsThatTouchNothing) {
  const std::vector<std::vector<std::string>> rows = {
      {"--keep", "0", "1"},  {"--keep", "10", "1"},     {"--keep", "x", "1"},  {"--keep"},
      {"--keep=", "1"},      {"1", "--keep", "3"},      {"1", "p", "--undo"},  {"--undo", "1"},
      {"--force", "1"},      {"--keep", "3", "--undo"}, {"--undo", "--keep=2"}, {"--force"},
  };
  qt::Board board;
  WriteSmallBoard(board);
  const Image before = ImageOf(board);
  for (const std::vector<std::string>& args : rows) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    SCOPED_TRACE(line);
    qt::RunResult run = Duskwork(board, args);
    EXPECT_EQ(run.exit_code, 2) << Output(run);
    EXPECT_NE(run.err.find("duskwork: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage:DUSKWORK"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Differences(ImageOf(board), before), "");
  // Both spellings of a good count keep the night.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--keep=9", "1"}, std::vector<std::string>{"--keep", "1", "1"}}) {
    qt::Board other;
    WriteSmallBoard(other);
    EXPECT_EQ(Duskwork(other, args).exit_code, 0);
    EXPECT_TRUE(other.Exists("BBS/NIGHTS/1/NIGHT.LST"));
  }
}

// ---------------------------------------------------------------------------
// Where links are not possible, and what quarnell-check says of the nights.

std::vector<long> CallsNamed(const qt::RunResult& run, const std::string& name) {
  std::vector<long> calls;
  const std::string tag = "faultrun: " + name + " at";
  auto at = run.err.find(tag);
  if (at == std::string::npos) return calls;
  std::istringstream numbers(run.err.substr(at + tag.size(), run.err.find('\n', at) - at - tag.size()));
  for (long n; numbers >> n;) calls.push_back(n);
  return calls;
}

qt::RunResult Check(const qt::Board& board) {
  qt::RunOptions options;
  options.cwd = "BBS";
  options.fake_time = kRunTime;
  return board.Run("quarnell-check", options);
}

// ---------------------------------------------------------------------------
// One judgement of a kept night: for every state of the newest night, what
// --undo does and what quarnell-check says it will do are the same.

// The fields of a file's line in NIGHT.LST.
constexpr size_t kKeptNameField = 3;
constexpr size_t kDosNameField = 22;

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// The list with the line of the file whose DOS name ends with `suffix`
// edited by `edit`.
void EditEntry(const qt::Board& board, const std::string& suffix,
               const std::function<void(std::vector<std::string>&)>& edit) {
  std::string list = board.ReadFile("BBS/NIGHTS/1/NIGHT.LST");
  std::string edited;
  bool found = false;
  std::stringstream in(list);
  for (std::string line; std::getline(in, line, '\n');) {
    std::vector<std::string> fields = Split(line.substr(0, line.size() - 1));
    if (fields.size() > kDosNameField && fields[kDosNameField].ends_with(suffix)) {
      edit(fields);
      found = true;
      line.clear();
      for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
      line += "\r";
    }
    edited += line + "\n";
  }
  ASSERT_TRUE(found) << suffix << " in " << list;
  board.WriteFile("BBS/NIGHTS/1/NIGHT.LST", edited);
}

std::string KeptFileOf(const qt::Board& board, const std::string& suffix) {
  std::string name;
  EditEntry(board, suffix, [&](std::vector<std::string>& fields) { name = fields[kKeptNameField]; });
  return "BBS/NIGHTS/1/" + name;
}

// A write in place that puts the file's stamps back, as a DOS program may.
void WriteInPlaceKeepingTheStamp(const std::string& host, size_t offset, char byte) {
  struct stat status {};
  ASSERT_EQ(stat(host.c_str(), &status), 0);
  {
    std::fstream file(host, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(byte);
  }
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
}

qt::RunResult CheckJson(const qt::Board& board) {
  qt::RunOptions options;
  options.args = {"--json"};
  options.cwd = "BBS";
  options.fake_time = kRunTime;
  return board.Run("quarnell-check", options);
}

// What quarnell-check says of the newest night: its "undo" fact ("no" for a
// list it could not read).
std::string CheckSays(const qt::Board& board) {
  const std::string json = CheckJson(board).out;
  const size_t item = json.find(R"("name": "C:\\BBS\\NIGHTS\\1")");
  if (item == std::string::npos) return "no item: " + json;
  const size_t line_end = json.find("\n    {", item);
  const size_t fact = json.find(R"("undo": ")", item);
  if (fact == std::string::npos || fact > line_end) return "no";
  const size_t from = fact + 9;
  return json.substr(from, json.find('"', from) - from);
}

struct NightState {
  const char* name;
  std::function<void(const qt::Board&)> make;  // after the night, on its board
  const char* verdict;                         // "no", "force" or "yes", as the check gives it
  const char* said;                            // in the refusal of --undo (and of --undo --force for "no")
};

std::vector<NightState> NightStates() {
  auto cut_list = [](const qt::Board& board) {
    const std::string list = board.ReadFile("BBS/NIGHTS/1/NIGHT.LST");
    board.WriteFile("BBS/NIGHTS/1/NIGHT.LST", list.substr(0, list.size() / 2));
  };
  auto rename_entry = [](const std::string& to) {
    return [to](const qt::Board& board) {
      EditEntry(board, "\\GFILES\\USER.LST", [&](std::vector<std::string>& f) { f[kDosNameField] = to; });
    };
  };
  return {
      // Damaged: nothing takes it back.
      {"a list cut short", cut_list, "no", "is damaged"},
      {"a host name that is a path",
       [](const qt::Board& board) {
         EditEntry(board, "\\STATUS.DAT",
                   [](std::vector<std::string>& f) { f[kDosNameField - 1] = "../../STATUS.DAT"; });
       },
       "no", "is damaged"},
      {"a list that is a FIFO",
       [](const qt::Board& board) {
         const std::string list = board.Path("BBS/NIGHTS/1/NIGHT.LST");
         fs::remove(list);
         ASSERT_EQ(mkfifo(list.c_str(), 0644), 0);
       },
       "no", "is damaged"},
      {"a huge sparse list",
       [](const qt::Board& board) { fs::resize_file(board.Path("BBS/NIGHTS/1/NIGHT.LST"), uint64_t{4} << 30); },
       "no", "is damaged"},
      {"an entry that names another entry's kept file",
       [](const qt::Board& board) {
         const std::string other = fs::path(KeptFileOf(board, "\\STATUS.DAT")).filename().string();
         EditEntry(board, "\\GFILES\\USER.LST", [&](std::vector<std::string>& f) { f[kKeptNameField] = other; });
       },
       "no", "is damaged"},
      {"a name outside: another directory", rename_entry("C:\\OUTSIDE\\USER.LST"), "no",
       "names files outside the board's directories"},
      {"a name outside: another drive", rename_entry("D:\\USER.LST"), "no",
       "names files outside the board's directories"},
      {"a name outside: up and out", rename_entry("C:\\BBS\\GFILES\\..\\..\\USER.LST"), "no",
       "names files outside the board's directories"},
      {"a name outside: the home's parent", rename_entry("C:\\USER.LST"), "no",
       "names files outside the board's directories"},
      {"the log for the undo's line outside",
       [](const qt::Board& board) {
         std::string list = board.ReadFile("BBS/NIGHTS/1/NIGHT.LST");
         const size_t at = list.find("log\tC:\\BBS\\TRAP\\");
         ASSERT_NE(at, std::string::npos);
         list.replace(at, 11, "log\tC:\\");
         board.WriteFile("BBS/NIGHTS/1/NIGHT.LST", list);
       },
       "no", "names files outside the board's directories"},
      {"a kept file gone", [](const qt::Board& board) { fs::remove(board.Path(KeptFileOf(board, "\\USER.LST"))); },
       "no", "has lost what it kept of"},
      {"a kept file that is a symbolic link",
       [](const qt::Board& board) {
         const std::string kept = board.Path(KeptFileOf(board, "\\STATUS.DAT"));
         board.WriteFile("ELSEWHERE.TXT", "not the board's\r\n");
         fs::remove(kept);
         fs::create_symlink(board.Path("ELSEWHERE.TXT"), kept);
       },
       "no", "has lost what it kept of"},
      {"a kept copy cut short",
       [](const qt::Board& board) {
         const std::string kept = board.Path(KeptFileOf(board, "\\USER.LST"));
         fs::resize_file(kept, fs::file_size(kept) / 2);
       },
       "no", "has lost what it kept of"},
      {"a kept copy written in place",
       [](const qt::Board& board) { WriteInPlaceKeepingTheStamp(board.Path(KeptFileOf(board, "\\USER.LST")), 5, 'Q'); },
       "no", "has lost what it kept of"},
      {"a kept copy replaced by a link of the board's own file",
       [](const qt::Board& board) {
         const std::string kept = board.Path(KeptFileOf(board, "\\USER.LST"));
         fs::remove(kept);
         fs::create_hard_link(board.Find("BBS/GFILES/USER.LST"), kept);
       },
       "no", "has lost what it kept of"},
      {"a kept link replaced by another file of its size",
       [](const qt::Board& board) {
         const std::string kept = board.Path(KeptFileOf(board, "\\STATUS.DAT"));
         const std::string bytes = board.ReadFile(KeptFileOf(board, "\\STATUS.DAT"));
         fs::remove(kept);
         board.WriteFile(KeptFileOf(board, "\\STATUS.DAT"), std::string(bytes.size(), 'x'));
       },
       "no", "has lost what it kept of"},
      // Only --force takes it back.
      {"a night without its end",
       [](const qt::Board& board) {
         std::string list = board.ReadFile("BBS/NIGHTS/1/NIGHT.LST");
         const size_t at = list.find("\r\nended\t");
         ASSERT_NE(at, std::string::npos);
         list.erase(at, list.find("\r\n", at + 2) - at);
         board.WriteFile("BBS/NIGHTS/1/NIGHT.LST", list);
       },
       "force", "did not end"},
      {"a user record written in place, its stamp put back",
       [](const qt::Board& board) {
         WriteInPlaceKeepingTheStamp(board.Find("BBS/GFILES/USER.LST"), sizeof(qs::UserRecord) + 3, 'Z');
       },
       "force", "C:\\BBS\\GFILES\\USER.LST"},
      {"USER.LST replaced by a copy of its size and stamp",
       [](const qt::Board& board) {
         const std::string users = board.Find("BBS/GFILES/USER.LST");
         std::string bytes = board.ReadFile("BBS/GFILES/USER.LST");
         bytes[sizeof(qs::UserRecord) + 3] ^= 1;
         struct stat status {};
         ASSERT_EQ(stat(users.c_str(), &status), 0);
         board.WriteFile("BBS/GFILES/USER.NEW", bytes);
         const struct timespec times[2] = {status.st_atim, status.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, board.Path("BBS/GFILES/USER.NEW").c_str(), times, 0), 0);
         chmod(board.Path("BBS/GFILES/USER.NEW").c_str(), status.st_mode & 07777);
         fs::rename(board.Path("BBS/GFILES/USER.NEW"), users);
       },
       "force", "C:\\BBS\\GFILES\\USER.LST"},
      {"a message deleted in place in an index, its stamp put back",
       [](const qt::Board& board) { WriteInPlaceKeepingTheStamp(board.Find("BBS/MSGS/BOARD1.MIX"), 4, '\0'); },
       "force", "C:\\BBS\\MSGS\\BOARD1.MIX"},
      {"STATUS.DAT's calls counted in place, its stamp put back",
       [](const qt::Board& board) { WriteInPlaceKeepingTheStamp(board.Find("BBS/STATUS.DAT"), 1000, '\x7f'); },
       "force", "C:\\BBS\\STATUS.DAT"},
      {"a caller in the new sysop log",
       [](const qt::Board& board) {
         std::ofstream log(board.Find(kCurrentLog), std::ios::app | std::ios::binary);
         log << "Caller three logged on\r\n";
       },
       "force", "C:\\BBS\\TRAP\\S1OP.LOG"},
      // --undo takes it back.
      {"as the night left it", [](const qt::Board&) {}, "yes", ""},
      {"an undo killed at its middle rename",
       [](const qt::Board& board) {
         const std::vector<std::string> undo = {"--undo"};
         std::vector<long> renames;
         {
           qt::Board counted;
           WriteSmallBoard(counted);
           ASSERT_EQ(Duskwork(counted, kKeptNight).exit_code, 0);
           renames = CallsNamed(Faultrun(counted, DuskworkOptions({"--calls-named", "rename"}, undo)), "rename");
         }
         ASSERT_GT(renames.size(), 4u);
         qt::RunResult killed =
             Faultrun(board, DuskworkOptions({"--kill-at", std::to_string(renames[renames.size() / 2])}, undo));
         ASSERT_TRUE(WasKilled(killed)) << Output(killed);
         ASSERT_TRUE(board.Exists("BBS/NIGHTS/1/UNDO.GO"));
       },
       "yes", ""},
  };
}

TEST(KeptNight, TheUndoDoesWhatTheCheckSaysForEveryStateOfTheNight) {
  for (const NightState& row : NightStates()) {
    SCOPED_TRACE(row.name);
    qt::Board board;
    WriteSmallBoard(board);
    const Image before = ImageOf(board);
    ASSERT_EQ(Duskwork(board, kKeptNight).exit_code, 0);
    row.make(board);
    const Image made = ImageOf(board);
    EXPECT_EQ(CheckSays(board), row.verdict);
    const std::string verdict = row.verdict;
    if (verdict != "yes") {
      const auto started = std::chrono::steady_clock::now();
      qt::RunResult plain = Undo(board);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
      EXPECT_EQ(plain.exit_code, kUndoRefused) << Output(plain);
      EXPECT_NE(plain.out.find(row.said), std::string::npos) << plain.out;
      EXPECT_EQ(Differences(ImageOf(board), made), "") << "a refused undo changed the board";
    }
    qt::RunResult undo = Undo(board, verdict == "force");
    if (verdict == "no") {
      EXPECT_EQ(undo.exit_code, kUndoRefused) << Output(undo);
      EXPECT_NE(undo.out.find(row.said), std::string::npos) << undo.out;
      EXPECT_EQ(Differences(ImageOf(board), made), "") << "a refused undo changed the board";
    } else {
      ASSERT_EQ(undo.exit_code, 0) << Output(undo);
      EXPECT_EQ(DifferencesFromBefore(ImageOf(board), before, kCurrentLog), "");
    }
  }
}

// A night whose end cannot be written (the disk full at its last write) has
// still done its work: the run ends well and says that only --force takes
// the night back, which then gives back the board.
TEST(KeptNight, AnEndThatCannotBeWrittenLeavesAGoodNightThatForceTakesBack) {
  std::vector<std::string> quiet = kKeptNight;
  quiet.insert(quiet.begin(), "--quiet");
  for (const std::vector<std::string>& args : {kKeptNight, quiet}) {
    const bool is_quiet = args.front() == "--quiet";
    SCOPED_TRACE(is_quiet ? "quiet" : "shown");
    long last_write = 0;
    {
      qt::Board board;
      WriteSmallBoard(board);
      qt::RunResult counted = Faultrun(board, DuskworkOptions({"--calls-named", "write"}, args));
      ASSERT_EQ(counted.exit_code, 0) << Output(counted);
      const std::vector<long> writes = CallsNamed(counted, "write");
      ASSERT_FALSE(writes.empty()) << counted.err;
      last_write = writes.back();
    }
    qt::Board board;
    WriteSmallBoard(board);
    const Image before = ImageOf(board);
    qt::RunResult night =
        Faultrun(board, DuskworkOptions({"--fail-at", std::to_string(last_write), "--errno", "ENOSPC"}, args));
    EXPECT_EQ(night.exit_code, 0) << Output(night);
    const std::string& said = is_quiet ? night.err : night.out;
    EXPECT_NE(said.find("only duskwork --undo --force takes it back"), std::string::npos) << Output(night);
    EXPECT_EQ(CheckSays(board), "force");
    qt::RunResult plain = Undo(board);
    EXPECT_EQ(plain.exit_code, kUndoRefused) << Output(plain);
    qt::RunResult forced = Undo(board, true);
    ASSERT_EQ(forced.exit_code, 0) << Output(forced);
    EXPECT_EQ(DifferencesFromBefore(ImageOf(board), before, kCurrentLog), "");
  }
}

// An ext4 made with 128-byte inodes, which keep whole seconds, mounted
// through a loop device as the board's directory; unmounted and detached
// again whatever the test does. Root's only.
class CoarseStampBoard {
 public:
  explicit CoarseStampBoard(const qt::Board& board) : board_(board) {
    image_ = board.Path(kFileSystemImage);
    board.MakeDirs("BBS");
    if (geteuid() != 0 || !Run("truncate -s 8M '" + image_ + "'") ||
        !Run("mkfs.ext4 -q -F -m 0 -I 128 '" + image_ + "'")) {
      return;
    }
    FILE* found = popen(("losetup --find --show '" + image_ + "' 2>/dev/null").c_str(), "r");
    if (found == nullptr) return;
    char line[128] = {};
    if (std::fgets(line, sizeof line, found) != nullptr) device_ = std::string(line, std::strcspn(line, "\n"));
    pclose(found);
    mounted_ = !device_.empty() && Run("mount -o barrier=0 '" + device_ + "' '" + board.Path("BBS") + "'");
  }
  ~CoarseStampBoard() {
    // Lazily where the file system is still busy, so that it never stays
    // mounted in a scratch directory that is then removed.
    if (mounted_ && !Run("umount '" + board_.Path("BBS") + "'")) Run("umount -l '" + board_.Path("BBS") + "'");
    if (!device_.empty()) Run("losetup -d '" + device_ + "'");
  }
  CoarseStampBoard(const CoarseStampBoard&) = delete;
  CoarseStampBoard& operator=(const CoarseStampBoard&) = delete;
  bool mounted() const { return mounted_; }
  // A fresh small board on it.
  void Fresh() const {
    for (const auto& entry : fs::directory_iterator(board_.Path("BBS"))) {
      if (entry.path().filename() != "lost+found") fs::remove_all(entry.path());
    }
    WriteSmallBoard(board_);
  }

 private:
  static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  const qt::Board& board_;
  std::string image_, device_;
  bool mounted_ = false;
};

int64_t SecondOf(const std::string& host) {
  struct stat status {};
  EXPECT_EQ(stat(host.c_str(), &status), 0);
  return status.st_mtim.tv_sec;
}

void EarlyInASecond() {
  struct timespec now {};
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
  } while (now.tv_nsec > 200'000'000);
}

// Where stamps are whole seconds, a write of the board in the second of the
// night's rollover or of its end leaves size and stamp alike: the night
// keeps what it changed, and the undo tells the board's write from its own.
TEST(KeptNight, OnWholeSecondStampsTheBoardsWriteInTheNightsSecondIsNeverLost) {
  qt::Board board;
  CoarseStampBoard coarse(board);
  if (!coarse.mounted()) GTEST_SKIP() << "no ext4 with 128-byte inodes can be mounted here";
  const std::vector<std::string> rollover = {"--keep", "3", "1"};
  auto user_write = [&](char byte) {
    std::fstream users(board.Find("BBS/GFILES/USER.LST"), std::ios::in | std::ios::out | std::ios::binary);
    users.seekp(sizeof(qs::UserRecord) + 3);
    users.put(byte);
  };
  bool tried_before = false, tried_after = false;
  for (int attempt = 0; attempt < 8 && !(tried_before && tried_after); ++attempt) {
    coarse.Fresh();
    const std::string users = board.Find("BBS/GFILES/USER.LST");
    EarlyInASecond();
    if (!tried_before) {
      // The board's write, then the night's rollover of the same file, in one second.
      user_write('B');
      const int64_t second = SecondOf(users);
      const Image before = ImageOf(board);
      ASSERT_EQ(Duskwork(board, rollover).exit_code, 0);
      if (SecondOf(users) != second) continue;  // the second ran out: once more
      tried_before = true;
      qt::RunResult undo = Undo(board);
      ASSERT_EQ(undo.exit_code, 0) << Output(undo);
      EXPECT_EQ(DifferencesFromBefore(ImageOf(board), before, kCurrentLog), "") << "the rollover's USER.LST stayed";
      continue;
    }
    // The night, then the board's write in its last second.
    ASSERT_EQ(Duskwork(board, rollover).exit_code, 0);
    const int64_t second = SecondOf(users);
    user_write('A');
    if (SecondOf(users) != second) continue;
    tried_after = true;
    const Image worked = ImageOf(board);
    qt::RunResult undo = Undo(board);
    EXPECT_EQ(undo.exit_code, kUndoRefused) << Output(undo);
    EXPECT_NE(undo.out.find("C:\\BBS\\GFILES\\USER.LST"), std::string::npos) << undo.out;
    EXPECT_EQ(Differences(ImageOf(board), worked), "") << "the board's write was undone";
    EXPECT_EQ(CheckSays(board), "force");
  }
  EXPECT_TRUE(tried_before && tried_after) << "no second held the night and the write";
}

TEST(KeptNight, AFileSystemWithoutLinksGetsCopiesAndTheCheckSaysSo) {
  const std::vector<std::string> night = {"--keep", "3", "1", "p"};
  long first_link = 0;
  {
    qt::Board board;
    WriteSmallBoard(board);
    qt::RunResult counted = Faultrun(board, DuskworkOptions({"--calls-named", "link"}, night));
    ASSERT_EQ(counted.exit_code, 0) << Output(counted);
    const std::vector<long> links = CallsNamed(counted, "link");
    ASSERT_FALSE(links.empty()) << counted.err;
    first_link = links.front();
  }
  for (const char* error : {"18" /* EXDEV */, "EPERM"}) {
    SCOPED_TRACE(error);
    qt::Board board;
    WriteSmallBoard(board);
    const Image before = ImageOf(board);
    qt::RunResult run =
        Faultrun(board, DuskworkOptions({"--fail-at", std::to_string(first_link), "--errno", error}, night));
    ASSERT_EQ(run.exit_code, 0) << Output(run);
    qt::RunResult check = Check(board);
    EXPECT_NE(check.out.find("copied where the file system allows no hard link"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("duskwork --undo takes it back"), std::string::npos) << check.out;
    qt::RunResult undo = Undo(board);
    ASSERT_EQ(undo.exit_code, 0) << Output(undo);
    EXPECT_EQ(DifferencesFromBefore(ImageOf(board), before, kCurrentLog), "");
  }
}

// A pack stopped after the old pairs got their second names and before the
// renames leaves those names standing beside the old pair, which the night
// did not change: the night's end, written before the old pair's kept links
// are dropped (which sets the change time of the inode both names share),
// still lets a plain --undo see the board as the night left it.
TEST(KeptNight, APackStoppedBeforeItsRenamesEndsUndoable) {
  const std::vector<std::string> night = {"--keep", "3", "1", "p"};
  long flush_after_names = 0;
  {
    qt::Board counted, again;
    WriteSmallBoard(counted);
    WriteSmallBoard(again);
    const std::vector<long> links =
        CallsNamed(Faultrun(counted, DuskworkOptions({"--calls-named", "link"}, night)), "link");
    const std::vector<long> flushes =
        CallsNamed(Faultrun(again, DuskworkOptions({"--calls-named", "fsync"}, night)), "fsync");
    ASSERT_FALSE(links.empty());
    // The last link of the night is the last base's second name; the
    // directory flush after it puts the group's names on the disk.
    const auto after = std::upper_bound(flushes.begin(), flushes.end(), links.back());
    ASSERT_NE(after, flushes.end());
    flush_after_names = *after;
  }
  for (const char* error : {"EIO", "ENOSPC"}) {
    SCOPED_TRACE(error);
    qt::Board board;
    WriteSmallBoard(board);
    const Image before = ImageOf(board);
    qt::RunResult run =
        Faultrun(board, DuskworkOptions({"--fail-at", std::to_string(flush_after_names), "--errno", error}, night));
    ASSERT_NE(run.exit_code, 0) << Output(run);
    ASSERT_TRUE(board.Exists("BBS/MSGS/EMAIL.PK3")) << Output(run);
    qt::RunResult undo = Undo(board);
    ASSERT_EQ(undo.exit_code, 0) << Output(undo);
    EXPECT_EQ(DifferencesFromBefore(ImageOf(board), before, kCurrentLog), "");
  }
}

// NIGHTS on a file system of its own (a mount point, which cannot be
// removed): the undo that takes back the last night leaves it standing and
// reports the undo done, as it is.
TEST(KeptNight, TheLastUndoLeavesANightsThatIsAMountPointAndSucceeds) {
  const std::vector<std::string> undo = {"--undo"};
  long last_rmdir = 0;
  {
    qt::Board board;
    WriteSmallBoard(board);
    ASSERT_EQ(Duskwork(board, kKeptNight).exit_code, 0);
    qt::RunResult counted = Faultrun(board, DuskworkOptions({"--calls-named", "rmdir"}, undo));
    ASSERT_EQ(counted.exit_code, 0) << Output(counted);
    const std::vector<long> rmdirs = CallsNamed(counted, "rmdir");
    ASSERT_FALSE(rmdirs.empty()) << counted.err;
    last_rmdir = rmdirs.back();
  }
  qt::Board board;
  WriteSmallBoard(board);
  const Image before = ImageOf(board);
  ASSERT_EQ(Duskwork(board, kKeptNight).exit_code, 0);
  qt::RunResult run = Faultrun(board, DuskworkOptions({"--fail-at", std::to_string(last_rmdir), "--errno", "16" /* EBUSY */}, undo));
  EXPECT_EQ(run.exit_code, 0) << Output(run);
  Image after = ImageOf(board);
  EXPECT_EQ(after.erase("BBS/NIGHTS"), 1u);
  EXPECT_EQ(DifferencesFromBefore(after, before, kCurrentLog), "");
  qt::RunResult again = Undo(board);
  EXPECT_EQ(again.exit_code, kUndoRefused) << Output(again);
  EXPECT_NE(again.out.find("No kept night to undo"), std::string::npos) << again.out;
}

TEST(KeptNight, CheckListsEachNightAndWhetherItCanBeUndoneAsThingsStand) {
  qt::Board board;
  WriteSmallBoard(board);
  ASSERT_EQ(Duskwork(board, {"--keep", "3", "1", "p"}, "2024-03-05 04:00:00").exit_code, 0);
  ASSERT_EQ(Duskwork(board, {"--keep", "3", "1", "p"}, "2024-03-06 04:00:00").exit_code, 0);
  qt::RunResult check = Check(board);
  EXPECT_NE(check.out.find("C:\\BBS\\NIGHTS\\1: kept night of 03/06/24 04:00:"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("C:\\BBS\\NIGHTS\\2: kept night of 03/05/24 04:00:"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("duskwork --undo takes it back"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("can be undone after the newer nights"), std::string::npos) << check.out;
  // The copies (USER.LST and the trimmed indexes) are what the nights hold
  // alone; the replaced files are held by links and cost no copy here.
  EXPECT_EQ(check.out.find(" 0 bytes kept"), std::string::npos) << check.out;

  std::ofstream(board.Find("BBS/GFILES/USER.LST"), std::ios::app | std::ios::binary) << "x";
  check = Check(board);
  EXPECT_NE(check.out.find("changed since it ended: C:\\BBS\\GFILES\\USER.LST; only duskwork --undo --force"),
            std::string::npos)
      << check.out;

  // What the undo would refuse, or must finish before any night runs, is a
  // problem of the board, not a night that can be undone.
  const std::string list = board.ReadFile("BBS/NIGHTS/2/NIGHT.LST");
  const size_t at = list.find(".KEP");
  ASSERT_NE(at, std::string::npos);
  fs::remove(board.Path("BBS/NIGHTS/2/" + list.substr(at - 8, 12)));
  board.WriteFile("BBS/NIGHTS/1/UNDO.GO", "");
  check = Check(board);
  EXPECT_NE(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("NIGHTS\\2: kept night of 03/05/24 04:00:"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("cannot be undone"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("is gone: duskwork --undo cannot take it back"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("stopped part-way: no night runs until duskwork --undo finishes it"), std::string::npos)
      << check.out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Kills and failing calls at every point of a kept night and of an undo.

namespace {
namespace sweeps {

const std::vector<std::string> kUndo = {"--undo"};

void FreshBoard(const qt::Board& board) {
  PutTree(board.root(), Tree{});
  WriteSmallBoard(board);
}

// What a kill or a failure before the keep step may leave besides the board:
// the temporary names of the proof, which the next night takes over.
std::vector<std::string> Temporaries(const Image& image) {
  std::vector<std::string> names;
  for (const auto& [path, entry] : image) {
    if (path.ends_with(".$$$") && !path.starts_with("BBS/NIGHTS")) names.push_back(path);
  }
  return names;
}

// Such a name may stay or go: the next night's proof creates and removes it
// again before it keeps anything.
Image Without(Image image, const std::vector<std::string>& names) {
  for (const std::string& name : names) image.erase(name);
  return image;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

// Undoes every kept night (with --force where one did not end) and returns
// how many were undone, or -1 when an undo failed.
int UndoAll(const qt::Board& board, std::string& problems) {
  int undone = 0;
  for (int k = 0; k < 4; ++k) {
    qt::RunResult undo = Undo(board);
    if (undo.exit_code == kUndoRefused && undo.out.find("did not end") != std::string::npos) undo = Undo(board, true);
    if (undo.exit_code == kUndoRefused && undo.out.find("No kept night") != std::string::npos) return undone;
    if (undo.exit_code != 0) {
      problems += "\n  an undo ended with " + std::to_string(undo.exit_code) + ": " + Output(undo);
      return -1;
    }
    ++undone;
  }
  problems += "\n  more nights than were kept";
  return -1;
}

long CallsOf(const std::vector<std::string>& night_or_undo, bool night_first) {
  qt::Board board;
  WriteSmallBoard(board);
  if (night_first) {
    EXPECT_EQ(Duskwork(board, kKeptNight).exit_code, 0);
  }
  qt::RunResult counted = Faultrun(board, DuskworkOptions({"--count"}, night_or_undo));
  EXPECT_EQ(counted.exit_code, 0) << Output(counted);
  return CountedCalls(counted);
}

// After a kept night was killed or failed: the next --undo (forced, as the
// night may not have ended) gives back the board, or there was no night
// and the board is as it was. `rerun`: the next night runs first and
// finishes the job, and undoing every kept night then gives back the board.
std::string AfterAStoppedNight(const qt::Board& board, const Image& before, bool rerun) {
  const Image stopped = ImageOf(board);
  const bool kept = board.Exists("BBS/NIGHTS/1/NIGHT.LST");
  // Once the night is kept, what it creates is the undo's to remove.
  const std::vector<std::string> temporaries = kept ? std::vector<std::string>{} : Temporaries(stopped);
  std::string problems;
  int undone = 0;
  if (rerun) {
    qt::RunResult again = Duskwork(board, kKeptNight);
    if (again.exit_code != 0) return "\n  the next night ended with " + std::to_string(again.exit_code) + Output(again);
    undone = UndoAll(board, problems);
    if (undone < 0) return problems;
  } else {
    // A night that did not end is refused without --force, changing
    // nothing (the lock file of the killed run aside, which the undo's own
    // lock replaces).
    qt::RunResult undo = Undo(board);
    if (undo.exit_code == kUndoRefused && undo.out.find("did not end") != std::string::npos) {
      Image unchanged = stopped;
      unchanged.erase("BBS/DUSKWORK.LCK");
      problems += Differences(ImageOf(board), unchanged);
      undo = Undo(board, true);
    }
    if (undo.exit_code != (kept ? 0 : kUndoRefused)) {
      return "\n  the undo ended with " + std::to_string(undo.exit_code) + ": " + Output(undo);
    }
    undone = kept ? 1 : 0;
  }
  // Each undo puts the log back as it was before its night, so one line stays.
  return problems +
         DifferencesFromBefore(Without(ImageOf(board), temporaries), before, kCurrentLog, std::min(undone, 1));
}

// After an undo was killed or failed: the next --undo completes it.
std::string AfterAStoppedUndo(const qt::Board& board, const Image& before) {
  qt::RunResult again = Undo(board);
  const bool done_already = again.exit_code == kUndoRefused && again.out.find("No kept night") != std::string::npos;
  if (again.exit_code != 0 && !done_already) {
    return "\n  the next undo ended with " + std::to_string(again.exit_code) + ": " + Output(again);
  }
  return DifferencesFromBefore(ImageOf(board), before, kCurrentLog);
}

struct Failure {
  std::vector<std::string> args;
  const char* name;
  int dos_code;  // 0: a short write, which is finished
};

Failure FailureAt(long n) {
  switch (n % 3) {
    case 0:
      return {{"--fail-at", std::to_string(n), "--errno", "EIO"}, "EIO", 5};
    case 1:
      return {{"--fail-at", std::to_string(n), "--errno", "ENOSPC"}, "ENOSPC", 101};
    default:
      return {{"--short-write-at", std::to_string(n)}, "short", 0};
  }
}

// The run ended as a failure at that call must end it.
std::string EndedAsFailed(const qt::RunResult& run, const Failure& failure) {
  if (run.exit_code == 0) return "";  // a short write, or a failure the run handles
  const std::string line = "Runtime error " + std::to_string(failure.dos_code) + " at ";
  if (run.exit_code == failure.dos_code && run.out.find(line) != std::string::npos) return "";
  // STATUS.DAT that cannot be opened is a stop of its own, before anything.
  if (run.exit_code == 254 || (run.exit_code == 3 && run.err.find("QUARNELL_DRIVES") != std::string::npos)) return "";
  return "\n  ended with " + std::to_string(run.exit_code) + ": " + Output(run);
}

void Report(std::mutex& lock, std::vector<std::string>& failures, const std::string& what, const std::string& problems) {
  if (problems.empty()) return;
  std::lock_guard<std::mutex> guard(lock);
  failures.push_back(what + ":" + problems);
}

}  // namespace sweeps
}  // namespace

TEST(KillDuringKeptNight, TheNextUndoOrTheNextNightAndUndoGiveBackTheBoard) {
  using namespace sweeps;
  const long calls = CallsOf(kKeptNight, false);
  ASSERT_GT(calls, 100);
  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<int> killed{0}, kept{0};
  ForEachPoint(SpreadPoints(calls, 160), [&](qt::Board& board, long n) {
    FreshBoard(board);
    const Image before = ImageOf(board);
    qt::RunResult run = Faultrun(board, DuskworkOptions({"--kill-at", std::to_string(n)}, kKeptNight));
    if (!WasKilled(run)) {
      Report(lock, failures, "kill at " + std::to_string(n), run.exit_code == 0 ? "" : "\n  " + Output(run));
      return;
    }
    ++killed;
    if (board.Exists("BBS/NIGHTS/1/NIGHT.LST")) ++kept;
    Report(lock, failures, "kill at " + std::to_string(n), AfterAStoppedNight(board, before, n % 2 == 1));
  });
  std::cout << "[ figures  ] " << calls << " calls per kept night; " << killed << " killed, " << kept
            << " of them after the night was kept\n";
  EXPECT_GT(kept.load(), killed.load() / 4);
  EXPECT_TRUE(failures.empty()) << failures.size() << " kills:" << sweeps::Joined(failures);
}

TEST(KillDuringUndo, TheNextUndoCompletesIt) {
  using namespace sweeps;
  const long calls = CallsOf(kUndo, true);
  ASSERT_GT(calls, 50);
  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<int> killed{0};
  ForEachPoint(SpreadPoints(calls, 120), [&](qt::Board& board, long n) {
    FreshBoard(board);
    const Image before = ImageOf(board);
    if (Duskwork(board, kKeptNight).exit_code != 0) return Report(lock, failures, "night", "\n  failed");
    qt::RunResult run = Faultrun(board, DuskworkOptions({"--kill-at", std::to_string(n)}, kUndo));
    std::string problems;
    if (WasKilled(run)) {
      ++killed;
      problems = AfterAStoppedUndo(board, before);
    } else if (run.exit_code != 0) {
      problems = "\n  " + Output(run);
    } else {
      problems = DifferencesFromBefore(ImageOf(board), before, kCurrentLog);
    }
    Report(lock, failures, "kill at " + std::to_string(n), problems);
  });
  std::cout << "[ figures  ] " << calls << " calls per undo; " << killed << " killed\n";
  EXPECT_GT(killed.load(), 50);
  EXPECT_TRUE(failures.empty()) << failures.size() << " kills:" << sweeps::Joined(failures);
}

// The undo of the newer of two nights brings the older night's end up to
// what it put back: killed anywhere, the next --undo finishes it, and the
// older night is then taken back by a plain --undo too, giving back the
// board of before both.
TEST(KillDuringUndo, OfTheNewerOfTwoNightsLeavesTheOlderUndoableWithoutForce) {
  using namespace sweeps;
  const std::string first = "2024-03-05 04:00:00", second = "2024-03-06 04:00:00";
  auto two_nights = [&](const qt::Board& board) {
    return Duskwork(board, kKeptNight, first).exit_code == 0 && Duskwork(board, kKeptNight, second).exit_code == 0;
  };
  long calls = 0;
  {
    qt::Board board;
    WriteSmallBoard(board);
    ASSERT_TRUE(two_nights(board));
    qt::RunResult counted = Faultrun(board, DuskworkOptions({"--count"}, kUndo));
    ASSERT_EQ(counted.exit_code, 0) << Output(counted);
    calls = CountedCalls(counted);
  }
  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<int> killed{0};
  // A spread, and every call of the end, where the older night's list is
  // replaced and the newer one retired.
  std::vector<long> points = SpreadPoints(calls, 60);
  for (long n = std::max<long>(1, calls - 40); n <= calls; ++n) points.push_back(n);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  ForEachPoint(points, [&](qt::Board& board, long n) {
    FreshBoard(board);
    const Image before = ImageOf(board);
    if (!two_nights(board)) return Report(lock, failures, "nights", "\n  failed");
    qt::RunResult run = Faultrun(board, DuskworkOptions({"--kill-at", std::to_string(n)}, kUndo));
    if (WasKilled(run)) ++killed;
    std::string problems = WasKilled(run) || run.exit_code == 0 ? "" : "\n  " + Output(run);
    for (int undo = 0; undo < 3 && problems.empty(); ++undo) {
      qt::RunResult next = Undo(board);
      if (next.exit_code == kUndoRefused && next.out.find("No kept night") != std::string::npos) break;
      if (next.exit_code != 0) {
        problems = "\n  an undo ended with " + std::to_string(next.exit_code) + ": " + Output(next);
      }
    }
    if (problems.empty()) problems = DifferencesFromBefore(ImageOf(board), before, kCurrentLog);
    Report(lock, failures, "kill at " + std::to_string(n), problems);
  });
  std::cout << "[ figures  ] " << calls << " calls per undo of the newer night; " << killed << " killed\n";
  EXPECT_GT(killed.load(), 40);
  EXPECT_TRUE(failures.empty()) << failures.size() << " kills:" << sweeps::Joined(failures);
}

TEST(FailingCallDuringKeptNight, TheRunStopsWithItsErrorAndTheUndoGivesBackTheBoard) {
  using namespace sweeps;
  const long calls = CallsOf(kKeptNight, false);
  // Every call up to the end of the keep step and the first changes, then
  // a spread over the rest of the night.
  std::vector<long> points;
  for (long n = 1; n <= calls + 1; n += n < calls / 3 ? 1 : 5) points.push_back(n);
  std::mutex lock;
  std::vector<std::string> failures;
  std::atomic<int> failed{0};
  ForEachPoint(points, [&](qt::Board& board, long n) {
    FreshBoard(board);
    const Image before = ImageOf(board);
    const Failure failure = FailureAt(n);
    qt::RunResult run = Faultrun(board, DuskworkOptions(failure.args, kKeptNight));
    std::string problems = EndedAsFailed(run, failure);
    if (run.exit_code != 0) ++failed;
    // A night that did its work stays a good night when only its end could
    // not be written: it says so, and --force takes it back.
    const bool without_end = run.out.find("The end of the kept night could not be written") != std::string::npos;
    if (run.exit_code == 0 && !without_end) {
      qt::RunResult undo = Undo(board);
      problems += undo.exit_code == 0 ? DifferencesFromBefore(ImageOf(board), before, kCurrentLog)
                                      : "\n  the undo ended with " + std::to_string(undo.exit_code) + Output(undo);
    } else {
      problems += AfterAStoppedNight(board, before, false);
    }
    Report(lock, failures, std::string("call ") + std::to_string(n) + " (" + failure.name + ")", problems);
  });
  std::cout << "[ figures  ] " << calls << " calls per kept night; failed at " << points.size() << ", " << failed
            << " runs ended with an error\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:" << sweeps::Joined(failures);
}

TEST(FailingCallDuringUndo, TheUndoStopsWithItsErrorAndTheNextCompletesIt) {
  using namespace sweeps;
  const long calls = CallsOf(kUndo, true);
  std::vector<long> points;
  for (long n = 1; n <= calls + 1; ++n) points.push_back(n);
  std::mutex lock;
  std::vector<std::string> failures;
  ForEachPoint(points, [&](qt::Board& board, long n) {
    FreshBoard(board);
    const Image before = ImageOf(board);
    if (Duskwork(board, kKeptNight).exit_code != 0) return Report(lock, failures, "night", "\n  failed");
    const Failure failure = FailureAt(n);
    qt::RunResult run = Faultrun(board, DuskworkOptions(failure.args, kUndo));
    std::string problems = EndedAsFailed(run, failure);
    problems += run.exit_code == 0 ? DifferencesFromBefore(ImageOf(board), before, kCurrentLog)
                                   : AfterAStoppedUndo(board, before);
    Report(lock, failures, std::string("call ") + std::to_string(n) + " (" + failure.name + ")", problems);
  });
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:" << sweeps::Joined(failures);
}

// A disk that fills during the night, at one amount of free room after
// another: the night stops before its first change (or, stopped after it,
// is taken back with --force), or it ends well with its end written, so
// that a plain --undo takes it back. It never does its work and then fails
// for want of room for its end.
TEST(KeptNightOnAFullDisk, EitherChangesNothingOrEndsUndoable) {
  qt::Board board;
  CoarseStampBoard disk(board);
  if (!disk.mounted()) GTEST_SKIP() << "no ext4 can be mounted here";
  std::vector<std::string> failures;
  int ended = 0, stopped = 0;
  for (int64_t room = 2 << 10; room <= 400 << 10; room += 10 << 10) {
    disk.Fresh();
    const int fd = open(board.Path(kFiller).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (int64_t filled = 0;;) {
      struct statvfs space {};
      ASSERT_EQ(statvfs(board.Path("BBS").c_str(), &space), 0);
      const int64_t free_bytes = static_cast<int64_t>(space.f_bfree) * static_cast<int64_t>(space.f_bsize);
      const int64_t more = std::min<int64_t>(free_bytes - room, 1 << 20);
      if (more <= 0 || posix_fallocate(fd, filled, more) != 0) break;
      filled += more;
    }
    close(fd);
    const Image before = ImageOf(board);
    qt::RunResult night = Duskwork(board, kKeptNight);
    const std::string what = std::to_string(room >> 10) + " KB free";
    if (night.exit_code == 0) {
      ++ended;
      qt::RunResult undo = Undo(board);
      if (undo.exit_code != 0) {
        failures.push_back(what + ": the night ended, the undo with " + std::to_string(undo.exit_code) + ": " +
                           Output(night) + Output(undo));
        continue;
      }
      const std::string problems = DifferencesFromBefore(ImageOf(board), before, kCurrentLog);
      if (!problems.empty()) failures.push_back(what + ":" + problems);
      continue;
    }
    ++stopped;
    // The night's last step is STATUS.DAT: a night that stops never got there.
    if (board.ReadFile("BBS/STATUS.DAT") != before.at("BBS/STATUS.DAT").bytes) {
      failures.push_back(what + ": the night did its work and ended with " + std::to_string(night.exit_code) + ": " +
                         Output(night));
      continue;
    }
    const std::string problems = sweeps::AfterAStoppedNight(board, before, false);
    if (!problems.empty()) failures.push_back(what + ":" + problems);
  }
  std::cout << "[ figures  ] " << ended << " nights ended, " << stopped << " stopped for want of room\n";
  EXPECT_GT(ended, 0);
  EXPECT_GT(stopped, 0);
  EXPECT_TRUE(failures.empty()) << failures.size() << " amounts of room:" << sweeps::Joined(failures);
}
