#pragma once
// What the tests that kill or fail duskwork at every call share: whole trees
// of a board as bytes, a generated board with many bases, users and days,
// the runs through the faultrun tool, and the sweep over the call numbers.

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/bitsets.h"
#include "store/dayhistory.h"
#include "store/msgbase.h"
#include "store/status.h"
#include "store/users.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace qt::sweep {

namespace fs = std::filesystem;

inline constexpr char kRunTime[] = "2024-03-05 04:00:00";
inline constexpr char kLastRunDate[] = "03/04/24";
inline constexpr int kKillSignal = 128 + SIGKILL;

// ---------------------------------------------------------------------------
// Whole trees as bytes.

struct Tree {
  std::map<std::string, std::string> files;  // relative path -> bytes
  std::set<std::string> dirs;
};

inline Tree TakeTree(const std::string& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      tree.dirs.insert(relative);
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree.files[relative].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

inline void PutTree(const std::string& root, const Tree& tree) {
  for (const auto& entry : fs::directory_iterator(root)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(entry.path());
  }
  for (const std::string& dir : tree.dirs) fs::create_directories(fs::path(root) / dir);
  for (const auto& [relative, bytes] : tree.files) {
    std::ofstream out(fs::path(root) / relative, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

inline const std::string* Find(const Tree& tree, const std::string& relative) {
  auto it = tree.files.find(relative);
  return it == tree.files.end() ? nullptr : &it->second;
}

inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline void SetFlag(qc::ByteSet& flags, int flag, bool on) {
  if (on) {
    flags.insert(flag);
  } else {
    flags.erase(flag);
  }
}

inline bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

template <typename Record>
inline Record RecordAt(const std::string& bytes, size_t at) {
  Record record;
  std::memcpy(&record, bytes.data() + at, sizeof record);
  return record;
}

template <typename Record>
inline void PutRecordAt(std::string& bytes, size_t at, const Record& record) {
  std::memcpy(bytes.data() + at, &record, sizeof record);
}

// ---------------------------------------------------------------------------
// A generated board: several boards, many messages, users and closed days.

struct BoardShape {
  int boards = 4;
  int messages = 300;  // entries per base
  int users = 200;
  int history_days = 300;
  uint32_t seed = 7;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  uint32_t Next(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }
  bool Chance(int percent) { return Next(100) < static_cast<uint32_t>(percent); }

  template <typename Record>
  Record RandomRecord() {
    Record record;
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(random_());
    return record;
  }

  std::string Text(size_t length) {
    std::string text(length, ' ');
    for (char& c : text) c = static_cast<char>('a' + Next(26));
    return text;
  }

  // A base as the board leaves it: live and deleted entries, entries without
  // a header, protected ones, replies to earlier, later and missing
  // messages, dead space between messages.
  std::pair<std::string, std::string> Base(int entries) {
    std::string brd, mix;
    std::vector<uint32_t> ids;
    for (int i = 0; i < entries; ++i) ids.push_back(1000 + static_cast<uint32_t>(i) * 3);
    for (int i = 0; i < entries; ++i) {
      auto entry = RandomRecord<qs::MessageIndexEntry>();
      SetFlag(entry.EntryFlags, qs::kActive, Chance(75));
      SetFlag(entry.EntryFlags, qs::kProtected, Chance(8));
      entry.MessageId.set(ids[i]);
      int target = -1;
      if (Chance(50) && i > 0) {
        int pick = static_cast<int>(Next(static_cast<uint32_t>(entries)));
        target = pick;
        entry.ReplyToId.set(Chance(90) ? ids[pick] : 7);
      }
      entry.ReplyToIndex.set(static_cast<int16_t>(target));
      if (Chance(8)) {
        entry.HeaderPos.set(-1);
      } else {
        if (Chance(10)) brd += Text(Next(40));  // dead space
        entry.HeaderPos.set(static_cast<int32_t>(brd.size()));
        auto header = RandomRecord<qs::MessageHeader>();
        std::string lines;
        int count = static_cast<int>(Next(12)) + 1;
        for (int l = 0; l < count; ++l) {
          std::string text = Text(Next(70));
          lines += static_cast<char>(255);
          lines += static_cast<char>(text.size());
          lines += text;
        }
        header.TextPos.set(static_cast<int32_t>(brd.size() + sizeof(qs::MessageHeader)));
        header.TextLength.set(Chance(3) ? 0 : static_cast<int32_t>(lines.size()));
        brd += BytesOf(header) + lines;
      }
      mix += BytesOf(entry);
    }
    return {brd, mix};
  }

 private:
  std::mt19937 random_;
};

inline qs::StatusRecord BoardStatus(Generator& generator) {
  qs::StatusRecord status = qs::BuildDefaultStatus(qt::InstalledPaths(), "PW1", "PW3");
  status.LastRunDate = kLastRunDate;
  status.SysopLogCount = 3;
  status.TodayStats = generator.RandomRecord<qs::DayStatsRecord>();
  status.TodayStats.StatsDate = kLastRunDate;
  return status;
}

inline void WriteBoard(const qt::Board& board, const BoardShape& shape) {
  Generator generator(shape.seed);
  board.MakeDirs("BBS/GFILES");
  board.MakeDirs("BBS/MSGS");
  board.MakeDirs("BBS/TRAP");
  board.WriteFile("BBS/STATUS.DAT", BytesOf(BoardStatus(generator)));

  std::string users;
  for (int i = 0; i < shape.users; ++i) users += BytesOf(generator.RandomRecord<qs::UserRecord>());
  board.WriteFile("BBS/GFILES/USER.LST", users);
  std::string history;
  for (int i = 0; i < shape.history_days; ++i) history += BytesOf(generator.RandomRecord<qs::DayStatsRecord>());
  board.WriteFile("BBS/GFILES/ZLOG.DAT", history);
  board.WriteFile("BBS/GFILES/NAMES.LST", generator.Text(39 * 3));

  std::string boards;
  auto [email_brd, email_mix] = generator.Base(shape.messages);
  board.WriteFile("BBS/MSGS/EMAIL.BRD", email_brd);
  board.WriteFile("BBS/MSGS/EMAIL.MIX", email_mix);
  for (int b = 0; b < shape.boards; ++b) {
    auto record = generator.RandomRecord<qs::BoardRecord>();
    std::string name = "BOARD" + std::to_string(b + 1);
    // The board's own records may spell a base name in lower case.
    record.BaseName = (b % 2 == 0) ? name : "board" + std::to_string(b + 1);
    // Board 1 without a limit, the others trimmed to about half their live messages.
    record.MaxMessages.set(b == 0 ? 0 : static_cast<uint16_t>(shape.messages / 3 + b));
    boards += BytesOf(record);
    auto [brd, mix] = generator.Base(shape.messages);
    board.WriteFile("BBS/MSGS/" + name + ".BRD", brd);
    board.WriteFile("BBS/MSGS/" + name + ".MIX", mix);
  }
  board.WriteFile("BBS/GFILES/BOARDS.DAT", boards);

  board.WriteFile("BBS/TRAP/S1OP.LOG", "Caller one logged on\r\nCaller two logged on\r\n");
  board.WriteFile("BBS/TRAP/S1OP1.LOG", "yesterday\r\n");
  board.WriteFile("BBS/TRAP/S1OP2.LOG", "the day before\r\n");
}

// ---------------------------------------------------------------------------
// Running the programs.

// The clock of kRunTime (the runner preloads libfaketime itself, so a killed
// child leaves nothing behind that could spoil a later run).
inline void FakeClock(qt::RunOptions& options) { options.fake_time = kRunTime; }

// faultrun with its own arguments, then `duskwork` with the night's
// (`duskwork 1 p` unless told), in the home directory.
inline qt::RunOptions DuskworkOptions(std::vector<std::string> faultrun_args,
                                      const std::vector<std::string>& night_args = {"1", "p"}) {
  qt::RunOptions options;
  options.args = std::move(faultrun_args);
  options.args.push_back("duskwork");
  options.args.insert(options.args.end(), night_args.begin(), night_args.end());
  options.cwd = "BBS";
  FakeClock(options);
  return options;
}

inline qt::RunResult Faultrun(const qt::Board& board, qt::RunOptions options) {
  return board.Run("faultrun", std::move(options));
}

inline bool WasKilled(const qt::RunResult& result) { return result.exit_code == kKillSignal; }

// The built duskwork, `duskwork 1 p` (unless told) in the home directory.
inline qt::RunResult RunDuskwork(const qt::Board& board, std::vector<std::string> args = {"1", "p"}) {
  qt::RunOptions options;
  options.args = std::move(args);
  options.cwd = "BBS";
  FakeClock(options);
  return board.Run("duskwork", options);
}

inline long CountedCalls(const qt::RunResult& result) {
  auto at = result.err.find("faultrun: calls ");
  return at == std::string::npos ? -1 : std::stol(result.err.substr(at + 16));
}


// Runs `work` for every n in `points` on a few workers (two on a two-core
// machine), each in its own board.
inline void ForEachPoint(const std::vector<long>& points, const std::function<void(qt::Board&, long)>& work) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    qt::Board board;
    for (size_t i = next++; i < points.size(); i = next++) work(board, points[i]);
  };
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
  unsigned count = static_cast<unsigned>(std::clamp(usable, 2, 8));
  std::vector<std::thread> others;
  for (unsigned w = 1; w < count; ++w) others.emplace_back(worker);
  worker();
  for (std::thread& other : others) other.join();
}

inline std::vector<long> SpreadPoints(long calls, long count) {
  std::vector<long> points;
  for (long k = 1; k <= count; ++k) points.push_back(std::max(1L, calls * k / (count + 1)));
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

}  // namespace qt::sweep
