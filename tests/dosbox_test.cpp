// The emulator's view of a fresh installation: DOSBox starts with a
// configuration file that mounts the board as C:, the programs read their
// drive map from the same file (QUARNELL_DRIVES unset), and a batch file looks
// up every data file and directory by the DOS paths that the installer stored
// in STATUS.DAT and UPLOADS.DAT. If our name handling (case, 8.3 names, the
// drive map) disagreed with the emulator's, the board would not find its files.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/asciitext.h"
#include "platform/dosboxconf.h"
#include "platform/doserror.h"
#include "store/fileareas.h"
#include "store/status.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"
#include "tests/support/mountlines.h"

namespace {

using namespace std::literals;

constexpr const char* kDosbox = "/usr/bin/dosbox";

template <typename Record>
std::vector<Record> RecordsOf(const std::string& bytes) {
  std::vector<Record> records(bytes.size() / sizeof(Record));
  if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
  return records;
}

// What the batch file looks for: DOS paths, each a file or (ending in "\") a
// directory, which DOS tests through its NUL device.
std::vector<std::string> ExpectedDosPaths(const qs::StatusRecord& status,
                                          const std::vector<qs::FileAreaRecord>& areas) {
  std::vector<std::string> paths;
  for (const std::string& name : qt::WrittenDataFiles(qs::DataFileHome::kStartDirectory)) {
    paths.push_back("C:\\BBS\\" + qp::AsciiUpper(name));
  }
  for (const std::string& name : qt::WrittenDataFiles(qs::DataFileHome::kGfiles)) {
    paths.push_back(status.GfilesPath.str() + qp::AsciiUpper(name));
  }
  for (const auto& area : areas) {
    paths.push_back(status.GfilesPath.str() + area.ListName.str() + ".DIR");
    paths.push_back(area.AreaPath.str());
  }
  for (const auto* dir : {&status.GfilesPath, &status.AfilesPath, &status.MenusPath, &status.TrapPath,
                          &status.MsgsPath, &status.TfilesPath, &status.TempPath, &status.QueuePath,
                          &status.SwapPath}) {
    paths.push_back(dir->str());
  }
  for (const char* node : {"1\\1\\", "2\\1\\", "3\\1\\"}) paths.push_back(status.TempPath.str() + node);
  return paths;
}

std::string CheckBatch(const std::vector<std::string>& paths) {
  std::ostringstream batch;
  batch << "@ECHO OFF\r\n";
  for (const auto& path : paths) {
    const std::string probe = path.back() == '\\' ? path + "NUL" : path;
    batch << "IF EXIST " << probe << " ECHO found " << path << ">>C:\\FOUND.TXT\r\n";
    batch << "IF NOT EXIST " << probe << " ECHO missing " << path << ">>C:\\FOUND.TXT\r\n";
  }
  batch << "EXIT\r\n";
  return batch.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(Dosbox, FindsEveryInstalledFileByTheStoredDosPaths) {
  if (access(kDosbox, X_OK) != 0) GTEST_SKIP() << "dosbox is not installed";
  if (access(qt::ProgramPath("quarnell-install").c_str(), X_OK) != 0) GTEST_SKIP() << "quarnell-install is not built";

  qt::Board board;
  board.MakeDirs("BBS");
  // The configuration lies outside the drive, as a sysop's would, and mounts
  // it as the emulator's own documentation shows: quoted, with options.
  board.MakeDirs("CONF");
  const std::string conf = board.Path("CONF") + "/board.conf";
  board.WriteFile("CONF/board.conf",
                  "[sdl]\nfullscreen=false\n\n[autoexec]\n# the board\n@echo off\nmount C \"" + board.Path("BBS/..") +
                      "\" -nocachedir\nc:\nCHECK.BAT\n");
  const std::vector<std::pair<std::string, std::string>> same_map = {{"QUARNELL_DRIVES", ""},
                                                                     {"QUARNELL_DOSBOX_CONF", conf}};
  qt::RunOptions install;
  install.cwd = "BBS";
  install.stdin_bytes = std::string(9, '\r');
  install.env = same_map;
  const auto installed = board.Run("quarnell-install", install);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

  const auto status = RecordsOf<qs::StatusRecord>(board.ReadFile("BBS/status.dat"));
  ASSERT_EQ(status.size(), 1u);
  ASSERT_EQ(status[0].GfilesPath.str(), "C:\\BBS\\GFILES\\");
  const auto areas = RecordsOf<qs::FileAreaRecord>(board.ReadFile("BBS/GFILES/uploads.dat"));
  ASSERT_FALSE(areas.empty());

  auto paths = ExpectedDosPaths(status[0], areas);
  // A name that does not exist, so that a batch file that finds everything
  // cannot pass unnoticed.
  paths.push_back(status[0].GfilesPath.str() + "NOSUCH.DAT");
  board.WriteFile("CHECK.BAT", CheckBatch(paths));

  qt::RunOptions emulator;
  emulator.args = {"-conf", conf};
  emulator.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", board.root()}};
  emulator.timeout_seconds = 30;
  const auto ran = qt::RunProgram(kDosbox, emulator);
  ASSERT_EQ(ran.exit_code, 0) << ran.out << ran.err;
  ASSERT_TRUE(board.Exists("FOUND.TXT")) << "CHECK.BAT did not run:\n" << ran.out << ran.err;

  std::set<std::string> expected;
  for (const auto& path : paths) expected.insert("found " + path);
  expected.erase("found " + paths.back());
  expected.insert("missing " + paths.back());
  const auto found = Lines(board.ReadFile("FOUND.TXT"));
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
  EXPECT_EQ(found.size(), paths.size());

  // The night and the check work on the same files through the same map.
  qt::RunOptions night;
  night.args = {"1", "p"};
  night.cwd = "BBS";
  night.env = same_map;
  const auto packed = board.Run("duskwork", night);
  EXPECT_EQ(packed.exit_code, 0) << packed.out << packed.err;
  EXPECT_TRUE(board.Exists("BBS/TRAP/S1OP1.LOG")) << packed.out;
  qt::RunOptions check;
  check.cwd = "BBS";
  check.env = same_map;
  const auto checked = board.Run("quarnell-check", check);
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("drives: QUARNELL_DOSBOX_CONF=" + conf + "\n  C: " + board.root() + " (" + conf +
                             " line 7)\n"),
            std::string::npos)
      << checked.out;
}

// Each row of the mount-line table, as DOSBox itself mounts it: the row's
// file, then a second file whose [autoexec] mounts Y: and writes there what
// each drive holds (each directory holds a MARK.TXT naming it), and the same
// two files through our reader. A row that our reader refuses has no map to
// compare; those are the reader's own tests.
std::string EmulatorsMap(const std::string& out_text) {
  std::string map;
  std::string letter;
  for (const std::string& line : Lines(out_text)) {
    if (line.size() == 1 && line[0] >= 'A' && line[0] <= 'Z') {
      letter = line;
    } else if (!letter.empty()) {
      map += (map.empty() ? "" : ";") + letter + "=" + line;
      letter.clear();
    }
  }
  return map;
}

std::string OurMap(const qp::ConfiguredMounts& mounts, const std::string& root) {
  std::map<char, std::string> sorted;
  for (const qp::Drive& drive : mounts.drives) {
    if (drive.letter == 'Y') continue;
    std::string where = drive.host_root;
    if (where.rfind(root, 0) == 0) where = "@" + where.substr(root.size());
    sorted[drive.letter] = where;
  }
  std::string map;
  for (const auto& [letter, where] : sorted) map += (map.empty() ? "" : ";") + std::string(1, letter) + "=" + where;
  return map;
}

// The table's map without the flags and in letter order.
std::string TableMap(const std::string& map) {
  std::map<char, std::string> sorted;
  std::istringstream in(map);
  for (std::string drive; std::getline(in, drive, ';');) {
    for (const std::string flag : {" nocachedir", " ro"}) {
      if (drive.size() > flag.size() && drive.compare(drive.size() - flag.size(), flag.size(), flag) == 0) {
        drive.resize(drive.size() - flag.size());
      }
    }
    sorted[drive[0]] = drive.substr(2);
  }
  std::string text;
  for (const auto& [letter, where] : sorted) text += (text.empty() ? "" : ";") + std::string(1, letter) + "=" + where;
  return text;
}

// A scratch tree of the table's directories, each holding a MARK.TXT that
// names it, and the probe's file.
class DosboxMounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kDosbox, X_OK) != 0) GTEST_SKIP() << "dosbox is not installed";
    for (const char* dir : {"bbs", "my bbs", "cd", "conf", "out"}) board_.MakeDirs(dir);
    for (const char* dir : {"", "bbs/", "my bbs/", "cd/"}) {
      const std::string name(dir);
      board_.WriteFile(name + "MARK.TXT", "@" + (name.empty() ? "" : "/" + name.substr(0, name.size() - 1)) + "\r\n");
    }
    std::string probe = "[autoexec]\nmount y \"" + board_.Path("out") + "\"\n";
    for (const char letter : std::string("CDEFG")) {
      probe += std::string("echo ") + letter + ">>y:\\OUT.TXT\n";
      probe += std::string("if exist ") + letter + ":\\MARK.TXT type " + letter + ":\\MARK.TXT>>y:\\OUT.TXT\n";
    }
    probe += "exit\n";
    board_.WriteFile("probe.conf", probe);
  }

  std::string Placed(std::string text) const {
    const std::string& root = board_.root();
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + root.size())) {
      text.replace(at, 1, root);
    }
    return text;
  }
  std::string RowFile() const { return board_.Path("conf") + "/board.conf"; }
  std::string ProbeFile() const { return board_.Path("probe.conf"); }
  std::string Files() const { return RowFile() + ":" + ProbeFile(); }

  // Writes the row's file and starts DOSBox in `cwd` with it and the probe:
  // the map it made, in letter order ("C=@/bbs;D=@/cd").
  std::string EmulatorsMapOf(const std::string& bytes, const std::string& cwd = "") {
    board_.WriteFile("conf/board.conf", bytes);
    std::filesystem::remove(board_.Path("out/OUT.TXT"));
    qt::RunOptions emulator;
    emulator.args = {"-conf", RowFile(), "-conf", ProbeFile()};
    emulator.cwd = cwd;
    emulator.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", board_.root()}};
    emulator.timeout_seconds = 30;
    const auto ran = qt::RunProgram(kDosbox, emulator);
    EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    EXPECT_TRUE(board_.Exists("out/OUT.TXT")) << "the probe did not run:\n" << ran.out << ran.err;
    if (!board_.Exists("out/OUT.TXT")) return "(no probe)";
    return EmulatorsMap(board_.ReadFile("out/OUT.TXT"));
  }

  qt::Board board_;
};

TEST_F(DosboxMounts, EachTableRowAsTheConfigurationReaderReadsIt) {
  int compared = 0;
  for (const qt::MountLines& row : qt::kMountLines) {
    const std::string text = Placed(row.text);
    // The emulator would leave before the probe's lines.
    if (text.find("\nexit") != std::string::npos) continue;
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (crlf ? " (CR LF)" : ""));
      std::string bytes = text;
      if (crlf) {
        for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 2)) bytes.insert(at, "\r");
      }
      const std::string emulators = EmulatorsMapOf(bytes);
      qp::ConfiguredMounts ours;
      ASSERT_NO_THROW(ours = qp::ReadDosboxConfiguration(Files(), board_.root()));
      EXPECT_EQ(OurMap(ours, board_.root()), emulators);
      EXPECT_EQ(TableMap(row.map), emulators);
      ++compared;
    }
  }
  EXPECT_GT(compared, 20);
}

// Lines the reader refuses because the emulators read them differently: what
// DOSBox 0.74 makes of each is what the refusal says it does.
TEST_F(DosboxMounts, WhatDosbox074DoesWithTheLinesThatAreRefused) {
  struct Case {
    const char* text;
    const char* cwd;  // where DOSBox is started, below the tree
    const char* map;  // DOSBox 0.74's
  };
  const Case cases[] = {
      {"[autoexec]\nmount -ro c $/bbs\n", "", ""},               // -ro taken for the letter
      {"[autoexec]\nmount c -nocachedir $/bbs\n", "", ""},       // -nocachedir taken for the path
      {"[autoexec]\nmount c $/bbs -t DIR\n", "", ""},            // the type in small letters only
      {"[autoexec]\nmount c $/my\" \"bbs\n", "", ""},            // the quote is part of the path
      {"[autoexec]\nmount c \"$/bbs\"x\n", "", "C=@/bbs"},       // x is a word of its own
      {"[autoexec]\nmount c bbs -pr\n", "", "C=@/bbs"},          // relative to where it was started
      {"[autoexec]\nmount c $/bbs\n[mouse]\nmount d $/cd\n", "", "C=@/bbs;D=@/cd"},  // read across
      {"[autoexec]\nmount c $/bbs\n[ cpu]\nmount d $/cd\n", "", "C=@/bbs;D=@/cd"},
      {"[autoexec]\nmount c $/bbs | mount d $/cd\n", "", "C=@/bbs"},  // all after the pipe dropped
      {"[autoexec]\n\\MOUNT c $/bbs\n.\\mount d $/cd\n", "", "C=@/bbs;D=@/cd"},  // Z:\ is current at the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = Placed(c.text);
    EXPECT_EQ(EmulatorsMapOf(text, board_.Path(c.cwd)), c.map);
    EXPECT_THROW(qp::ReadDosboxConfiguration(Files(), board_.root()), qp::SetupError);
  }
}

// Where DOSBox 0.74 stops taking [autoexec] lines at all, which the reader
// refuses: after a NUL byte nothing of [autoexec] runs (the probe here comes
// through -c, which it keeps apart), and lines beyond its buffer stop it
// before it runs any.
TEST_F(DosboxMounts, WhereDosbox074StopsTakingAutoexecLines) {
  auto run = [&](const std::string& bytes, std::vector<std::string> commands) {
    board_.WriteFile("conf/board.conf", bytes);
    std::filesystem::remove(board_.Path("out/OUT.TXT"));
    qt::RunOptions emulator;
    emulator.args = {"-conf", RowFile()};
    for (const std::string& command : commands) {
      emulator.args.push_back("-c");
      emulator.args.push_back(command);
    }
    emulator.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", board_.root()}};
    emulator.timeout_seconds = 30;
    return qt::RunProgram(kDosbox, emulator);
  };
  std::vector<std::string> probe = {"mount y \"" + board_.Path("out") + "\""};
  for (const char letter : std::string("CD")) {
    probe.push_back(std::string("echo ") + letter + ">>y:\\OUT.TXT");
    probe.push_back(std::string("if exist ") + letter + ":\\MARK.TXT type " + letter + ":\\MARK.TXT>>y:\\OUT.TXT");
  }
  probe.push_back("exit");
  const auto cut = run(Placed("[autoexec]\nmount c $/bbs\nrem \0\nmount d $/cd\n"s), probe);
  ASSERT_TRUE(board_.Exists("out/OUT.TXT")) << cut.out << cut.err;
  EXPECT_EQ(EmulatorsMap(board_.ReadFile("out/OUT.TXT")), "C=@/bbs");
  EXPECT_THROW(qp::ReadDosboxConfiguration(RowFile(), board_.root()), qp::SetupError);

  // "rem ", the filler and "exit", each with its line end: 4063 bytes fit
  // beside the emulator's own line, 4064 do not.
  for (const size_t total : {size_t{4063}, size_t{4064}}) {
    SCOPED_TRACE(total);
    const auto ran = run("[autoexec]\nrem " + std::string(total - 10, 'x') + "\nexit\n", {});
    const bool overflowed = (ran.out + ran.err).find("Autoexec.bat file overflow") != std::string::npos;
    EXPECT_EQ(overflowed, total == 4064) << ran.out << ran.err;
    if (total == 4063) {
      EXPECT_NO_THROW(qp::ReadDosboxConfiguration(RowFile(), board_.root()));
    } else {
      EXPECT_THROW(qp::ReadDosboxConfiguration(RowFile(), board_.root()), qp::SetupError);
    }
  }
}

}  // namespace
