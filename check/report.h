#pragma once
// The report of one check: one item for every file or message base looked at,
// each with the facts it found and the problems, every problem naming the
// file and the byte offset it concerns.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qk {

// A problem found in a file. offset is the byte offset the problem lies at,
// or -1 when it concerns the whole file (a file that is missing).
struct Finding {
  std::string file;  // full DOS name
  int64_t offset = -1;
  std::string text;  // CP437 bytes, as the board's names hold them
};

using FactValue = std::variant<int64_t, std::string>;

// One file or one base: one line of the readable report.
struct Item {
  // Problems of one item beyond this many are counted, not kept: a base
  // whose every entry is broken needs a few lines that show it, not
  // thousands, and the check's memory stays bounded.
  static constexpr size_t kFindingsKept = 200;

  std::string kind;     // "system", "users", "names", "history", "boards", "base"
  std::string name;     // full DOS name of the file, or the base's name
  std::string summary;  // what was found, in words
  std::vector<std::pair<std::string, FactValue>> facts;  // the same, for scripts
  std::vector<Finding> findings;
  size_t unlisted = 0;  // problems found beyond kFindingsKept

  void Fact(std::string key, int64_t value) { facts.emplace_back(std::move(key), value); }
  void Fact(std::string key, std::string value) { facts.emplace_back(std::move(key), std::move(value)); }
  void Problem(std::string file, int64_t offset, std::string text) {
    if (findings.size() >= kFindingsKept) {
      ++unlisted;
      return;
    }
    findings.push_back(Finding{std::move(file), offset, std::move(text)});
  }
  size_t ProblemCount() const { return findings.size() + unlisted; }
  bool healthy() const { return ProblemCount() == 0; }
};

// One drive of the map the check resolved through.
struct DriveLine {
  char letter = 'C';
  std::string host_root;
  std::string origin;  // "QUARNELL_DRIVES=...", "/etc/board.conf line 12"
  bool read_only = false;
};

struct Report {
  std::string home;  // the board's home directory as DOS names it
  // The drive map and where it came from, shown first; empty in a report
  // made without one.
  std::string drive_source;
  std::vector<DriveLine> drives;
  // What the sysop should know about the map that is not a fault of a file:
  // the emulator's directory cache, a letter mounted twice.
  std::vector<std::string> notes;
  std::vector<Item> items;

  size_t ProblemCount() const;
  bool healthy() const { return ProblemCount() == 0; }
};

}  // namespace qk
