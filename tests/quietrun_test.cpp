// duskwork --quiet, as cron runs it: a good night prints nothing at all, and
// a night that fails says so on standard error with the same line and exit
// code as a run that shows everything.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "store/msgbase.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace {

namespace fs = std::filesystem;

// A board installed yesterday, with no message base posted to yet: a full
// run tonight packs, rolls the day over and shows a "Can't Open message base
// file" line for every base.
void MakeBoard(const qt::Board& board) {
  board.MakeDirs("BBS");
  qt::RunOptions options;
  options.cwd = "BBS";
  options.stdin_bytes = std::string(9, '\r');
  options.fake_time = "2024-03-04 09:30:00";
  ASSERT_EQ(board.Run("quarnell-install", options).exit_code, 0);
}

// The text with the board's scratch directory as <root>, to compare the
// lines of two boards.
std::string Rooted(const qt::Board& board, std::string text) {
  for (auto at = text.find(board.root()); at != std::string::npos; at = text.find(board.root(), at)) {
    text.replace(at, board.root().size(), "<root>");
  }
  return text;
}

qt::RunResult Duskwork(const qt::Board& board, std::vector<std::string> args) {
  return board.Run("duskwork", std::move(args), "BBS", qt::kNow);
}

// SHORTMSG.DAT holds the moment of the install, which differs by a few
// seconds from board to board.
std::map<std::string, std::string> Files(const qt::Board& board) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
    if (entry.is_regular_file() && entry.path().filename() != "SHORTMSG.DAT") {
      const std::string relative = fs::relative(entry.path(), board.root()).string();
      files[relative] = board.ReadFile(relative);
    }
  }
  return files;
}

TEST(QuietRun, AGoodNightPrintsNothingAndDoesTheSameWork) {
  qt::Board shown;
  MakeBoard(shown);
  const qt::RunResult loud = Duskwork(shown, {"1", "p"});
  ASSERT_EQ(loud.exit_code, 0) << loud.out << loud.err;
  ASSERT_NE(loud.out.find("Can't Open message base file"), std::string::npos) << loud.out;

  for (const char* option : {"--quiet", "-q"}) {
    SCOPED_TRACE(option);
    qt::Board board;
    MakeBoard(board);
    const qt::RunResult quiet = Duskwork(board, {option, "1", "p"});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(Files(board) == Files(shown)) << "the quiet night did other work";
    // The option may stand after the node, as the others may.
    const qt::RunResult node2 = Duskwork(board, {"2", option});
    EXPECT_EQ(node2.exit_code, 0) << node2.err;
    EXPECT_EQ(node2.out + node2.err, "");
  }
}

// Each failure as the run that shows everything gives it, on standard error
// instead, with the exit code; standard output stays empty.
TEST(QuietRun, AFailingNightGivesItsLineAndExitCodeOnStandardError) {
  struct Case {
    const char* what;
    void (*spoil)(const qt::Board&);
    std::vector<std::string> args;
    std::string line;  // the failure's first line, as the full run shows it
  };
  const Case cases[] = {
      {"no STATUS.DAT", [](const qt::Board& board) { fs::remove(board.Find(qt::layout::kStatus)); }, {"1", "p"},
       "Unable to find STATUS.DAT.  Re-create using INIT.EXE !"},
      {"a missing GFILES", [](const qt::Board& board) { fs::remove_all(board.Find("BBS/GFILES")); }, {"1", "p"},
       "Runtime error 3 at "},
      {"no node", [](const qt::Board&) {}, {}, "Usage:DUSKWORK nodenumber [p]"},
      {"an undo stopped part-way",
       [](const qt::Board& board) {
         board.MakeDirs("BBS/NIGHTS/1");
         board.WriteFile("BBS/NIGHTS/1/UNDO.GO", "");
       },
       {"1", "p"},
       "An undo of a kept night was stopped part-way"},
      {"an undo with no kept night", [](const qt::Board&) {}, {"--undo"}, "No kept night to undo"},
      {"a directory where the lock file goes", [](const qt::Board& board) { board.MakeDirs("BBS/DUSKWORK.LCK"); },
       {"1", "p"}, "C:\\BBS\\DUSKWORK.LCK is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qt::Board shown;
    MakeBoard(shown);
    c.spoil(shown);
    const qt::RunResult loud = Duskwork(shown, c.args);
    const auto line_at = loud.out.find(c.line);
    ASSERT_NE(line_at, std::string::npos) << loud.out;
    // The failure's lines end what the full run shows.
    const std::string whole_line = loud.out.substr(line_at);

    qt::Board board;
    MakeBoard(board);
    c.spoil(board);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--quiet");
    const qt::RunResult quiet = Duskwork(board, args);
    EXPECT_EQ(quiet.exit_code, loud.exit_code);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err.substr(0, whole_line.size()), whole_line) << quiet.err;
    // The lines that follow on standard error (the hint) are the same too.
    EXPECT_EQ(Rooted(board, quiet.err.substr(std::min(whole_line.size(), quiet.err.size()))), Rooted(shown, loud.err));
    EXPECT_EQ(Files(board), Files(shown));
  }
}

// A base the night passed over for a reason the sysop must know reaches
// standard error under --quiet, and the exit code stays the board's (the
// night did its other work); without --quiet the same line follows the
// board's "Can't Open message base file", which alone means a base with no
// message files yet (AGoodNightPrintsNothingAndDoesTheSameWork).
TEST(QuietRun, ABaseTheNightPassedOverReachesStandardError) {
  struct Case {
    const char* what;
    void (*spoil)(const qt::Board&);
    std::string problem;  // the line below the board's, as standard error shows it under --quiet
  };
  const Case cases[] = {
      {"a read-only base",
       [](const qt::Board& board) {
         board.WriteFile("BBS/MSGS/GENERAL.BRD", "");
         board.WriteFile("BBS/MSGS/GENERAL.MIX", "");
         ASSERT_EQ(chmod(board.Path("BBS/MSGS/GENERAL.BRD").c_str(), 0444), 0);
       },
       "C:\\BBS\\MSGS\\GENERAL.BRD cannot be written: it is read-only (its owner write bit, the DOS read-only "
       "attribute, is clear; chmod u+w GENERAL.BRD); this base was not packed"},
      {"an index without its base",
       [](const qt::Board& board) { board.WriteFile("BBS/MSGS/GENERAL.MIX", ""); },
       "C:\\BBS\\MSGS\\GENERAL.BRD is missing beside its index C:\\BBS\\MSGS\\GENERAL.MIX; this base was not "
       "packed"},
      {"a base name that is no file name",
       [](const qt::Board& board) {
         std::string boards = board.ReadFile("BBS/GFILES/BOARDS.DAT");
         boards.replace(offsetof(qs::BoardRecord, BaseName), 4, std::string("\x03" "A B", 4));
         board.WriteFile("BBS/GFILES/boards.dat", boards);
       },
       "the base name \"A B\" is not a plain DOS file name; this base was not packed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qt::Board shown;
    MakeBoard(shown);
    c.spoil(shown);
    const qt::RunResult loud = Duskwork(shown, {"1", "p"});
    EXPECT_EQ(loud.exit_code, 0) << loud.out << loud.err;
    EXPECT_NE(loud.out.find("Packing Board #1\nCan't Open message base file\n" + c.problem + "\n"), std::string::npos)
        << loud.out;
    EXPECT_EQ(loud.err, "");

    qt::Board board;
    MakeBoard(board);
    c.spoil(board);
    const qt::RunResult quiet = Duskwork(board, {"--quiet", "1", "p"});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, c.problem + "\n");
    EXPECT_TRUE(Files(board) == Files(shown)) << "the quiet night did other work";
  }
}

}  // namespace
