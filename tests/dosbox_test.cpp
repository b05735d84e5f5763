// The emulator's view of a fresh installation: DOSBox starts with a
// configuration file that mounts the board as C:, the programs read their
// drive map from the same file (QUARNELL_DRIVES unset), and a batch file looks
// up every data file and directory by the DOS paths that the installer stored
// in STATUS.DAT and UPLOADS.DAT. If our name handling (case, 8.3 names, the
// drive map) disagreed with the emulator's, the board would not find its files.

#include <unistd.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/asciitext.h"
#include "store/fileareas.h"
#include "store/status.h"
#include "tests/support/board.h"
#include "tests/support/installedboard.h"

namespace {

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

}  // namespace
