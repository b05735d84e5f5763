#pragma once
// A scratch board for end-to-end tests: a fresh temporary directory mapped as
// drive C, file helpers, and a runner for the built programs. It brings
// records.h, which every end-to-end test uses.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/records.h"

namespace qs {
struct StatusRecord;
}

namespace qt {

struct RunResult {
  int exit_code = -1;  // the child's exit status; 128 + signal when it was killed
  std::string out;     // standard output, as bytes
  std::string err;     // standard error, as bytes
};

struct RunOptions {
  std::vector<std::string> args;
  std::string cwd;  // host directory; empty: the board's root
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing) the inherited ones
  std::optional<std::string> stdin_bytes;                // none: standard input is /dev/null
  std::string fake_time;  // "2024-03-05 04:00:00": the child's clock starts there (libfaketime); empty: real clock
  int timeout_seconds = 120;
};

// The libfaketime that RunOptions::fake_time preloads into the child.
std::string FakeTimeLibrary();

// QUARNELL_BINARY_DIR "/bin/" + name.
std::string ProgramPath(std::string_view name);

// Runs a program (no shell) and waits for it.
RunResult RunProgram(const std::string& program, const RunOptions& options);

class Board {
 public:
  Board();   // creates the temporary directory
  ~Board();  // removes it with everything in it
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The host directory that is drive C.
  const std::string& root() const { return root_; }
  // The QUARNELL_DRIVES value for this board: "C=<root>".
  std::string drives() const { return "C=" + root_; }
  // Host path of a path relative to the root ("BBS/GFILES/USER.LST"), as spelled.
  std::string Path(std::string_view relative) const;
  // The same, matching each component case-insensitively as DOS does (an
  // exact match first): the programs create new files under the name as they
  // spell it ("s1op1.log"), old ones keep theirs. Missing components stay as spelled.
  std::string Find(std::string_view relative) const;

  void MakeDirs(std::string_view relative) const;  // with every parent
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  // Both look the name up with Find.
  std::string ReadFile(std::string_view relative) const;  // fails the test when missing
  bool Exists(std::string_view relative) const;

  // Runs a built program with QUARNELL_DRIVES set to this board; the working
  // directory is relative to the root (empty: the root).
  RunResult Run(std::string_view program, std::vector<std::string> args, std::string_view cwd = "",
                std::string fake_time = "") const;
  RunResult Run(std::string_view program, RunOptions options) const;

 private:
  std::string root_;
};

// A program that runs in the board's home directory refuses, with exit
// code 2 and the reason on standard error, to start elsewhere on the drive
// and to start with a malformed QUARNELL_DRIVES.
void ExpectRefusalsOfTheSetup(const Board& board, std::string_view program);

// BBS and the nine directories the installer makes in it by default.
void MakeInstalledDirs(const Board& board);

// The files a night works on, as the installer leaves them: BBS with GFILES,
// TRAP and MSGS, the given STATUS.DAT, a USER.LST of the installed sysop as
// record 0 and as user 1, and the installer's ZLOG.DAT.
void WriteNightlyFiles(const Board& board, const qs::StatusRecord& status);

// A file or directory below a board as a test sees it: bytes (none for a
// directory), mode and modification time.
struct Stamped {
  std::string bytes;
  int64_t mtime_ns = 0;
  unsigned mode = 0;
  bool operator==(const Stamped&) const = default;
};

// Every file and directory below the board's root, by relative path.
std::map<std::string, Stamped> StampedSnapshot(const Board& board);

// Sets every file's and directory's modification time to a fixed past
// moment, so that any write to the board afterwards shows in its stamps.
void AgeBoard(const Board& board);

// The texts of the live messages of a base in MSGS, in index order (a
// message of one line each, as the tests' nodes post them).
std::vector<std::string> LiveTexts(const Board& board, const std::string& base);

}  // namespace qt
