// The service for a board under /home, as README.md tells to change it: the
// unit parses (systemd-analyze verify, which names a path split at a blank),
// rates as safe, and a full night runs in an imitation of its sandbox (an
// empty /home with the board's directory bound writable and the emulator's
// configuration bound read-only, in a mount namespace of the run alone),
// where the lines the recipe had before hide the configuration. The paths
// have blanks in them. The imitation needs root, as CI runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/sourcefiles.h"

namespace {

using qt::SourceFile;
using qt::Lines;

constexpr char kAnalyze[] = "/usr/bin/systemd-analyze";

std::string Trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The directives of the README's block for a board under /home.
std::vector<std::string> HomeLines() {
  const std::vector<std::string> lines = Lines(SourceFile("README.md"));
  size_t at = 0;
  while (at < lines.size() && lines[at].find("the lines of the service for a board under /home") == std::string::npos) {
    ++at;
  }
  while (at < lines.size() && Trimmed(lines[at]) != "```ini") ++at;
  std::vector<std::string> directives;
  for (++at; at < lines.size() && Trimmed(lines[at]) != "```"; ++at) directives.push_back(Trimmed(lines[at]));
  EXPECT_FALSE(directives.empty()) << "README.md has no block for a board under /home";
  return directives;
}

std::string KeyOf(const std::string& directive) { return directive.substr(0, directive.find('=')); }

// The shipped service with the given directives: each replaces the line of
// its key (for Environment=, the one that sets the same variable), or, when
// the service has none, is added after ProtectHome=.
std::string ServiceWith(const std::vector<std::string>& directives) {
  std::vector<std::string> lines = Lines(SourceFile("dist/quarnell-duskwork.service"));
  for (const std::string& directive : directives) {
    const std::string key = KeyOf(directive);
    const std::string variable = key == "Environment" ? directive.substr(0, directive.find('=', key.size() + 1)) : key;
    bool replaced = false;
    for (std::string& line : lines) {
      if (line.rfind(variable + (key == "Environment" ? "" : "="), 0) == 0) {
        line = directive;
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("ProtectHome=", 0) == 0) {
        lines.insert(lines.begin() + static_cast<long>(i) + 1, directive);
        break;
      }
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The values of one directive of a unit, unquoted as systemd reads a list
// of paths: separated by blanks, a pair of double quotes around a path.
std::vector<std::string> Values(const std::string& unit, const std::string& key) {
  std::vector<std::string> values;
  for (const std::string& line : Lines(unit)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    const std::string list = line.substr(key.size() + 1);
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char c : list) {
      if (c == '"') {
        quoted = !quoted;
        any = true;
      } else if ((c == ' ' || c == '\t') && !quoted) {
        if (any || !word.empty()) values.push_back(word);
        word.clear();
        any = false;
      } else {
        word += c;
      }
    }
    if (any || !word.empty()) values.push_back(word);
  }
  return values;
}

// Whether this machine lets a run have a mount namespace of its own with a
// read-only bind mount in it (a container may refuse even root).
bool PrivateMountsWork() {
  qt::Board probe;
  qt::RunOptions options;
  options.args = {"-m", "/bin/sh", "-c", "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\"",
                  probe.root()};
  return access("/usr/bin/unshare", X_OK) == 0 && qt::RunProgram("/usr/bin/unshare", options).exit_code == 0;
}

std::string ShellQuoted(const std::string& text) { return "'" + Replaced(text, "'", "'\\''") + "'"; }

// The service's confinement of the home directories, imitated: what
// BindPaths= and BindReadOnlyPaths= name is set aside, an empty tmpfs goes
// over the home directories, and the two come back in their places, the
// second read-only; then the tmpfs is made read-only, as systemd makes it.
// Then the night, in the service's working directory, with its environment.
qt::RunResult RunInSandbox(const std::string& unit, const std::string& homes, const std::string& stash) {
  std::vector<std::pair<std::string, bool>> binds;  // path, read-only
  for (const std::string& path : Values(unit, "BindPaths")) binds.push_back({path, false});
  for (const std::string& path : Values(unit, "BindReadOnlyPaths")) binds.push_back({path, true});
  std::string script = "set -e\n";
  for (size_t i = 0; i < binds.size(); ++i) {
    const std::string aside = ShellQuoted(stash + "/" + std::to_string(i));
    script += "mkdir -p " + aside + "\nmount --bind " + ShellQuoted(binds[i].first) + " " + aside + "\n";
  }
  script += "mount -t tmpfs tmpfs " + ShellQuoted(homes) + "\n";
  for (size_t i = 0; i < binds.size(); ++i) {
    const std::string place = ShellQuoted(binds[i].first);
    script += "mkdir -p " + place + "\nmount --bind " + ShellQuoted(stash + "/" + std::to_string(i)) + " " + place + "\n";
    if (binds[i].second) script += "mount -o remount,bind,ro " + place + "\n";
  }
  script += "mount -o remount,ro " + ShellQuoted(homes) + "\n";
  std::string directory;
  std::string environment;
  for (const std::string& line : Lines(unit)) {
    if (line.rfind("WorkingDirectory=", 0) == 0) directory = line.substr(17);
    if (line.rfind("Environment=", 0) == 0) {
      for (const std::string& setting : Values(unit, "Environment")) environment += " " + ShellQuoted(setting);
    }
  }
  script += "cd " + ShellQuoted(directory) + "\nexec env -u QUARNELL_DRIVES" + environment + " \"$0\" 1 p\n";
  qt::RunOptions options;
  options.args = {"-m", "/bin/sh", "-c", script, qt::ProgramPath("duskwork")};
  return qt::RunProgram("/usr/bin/unshare", options);
}

TEST(Units, TheServiceForABoardUnderHomeParsesAndRunsInItsSandbox) {
  if (access(kAnalyze, X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::vector<std::string> home_lines = HomeLines();
  std::string unit = ServiceWith(home_lines);
  for (const char* key : {"BindPaths", "BindReadOnlyPaths", "ProtectHome"}) {
    EXPECT_NE(unit.find(std::string("\n") + key + "="), std::string::npos) << key;
  }
  {
    qt::Board scratch;
    scratch.WriteFile("quarnell-duskwork.service",
                      Replaced(unit, "ExecStart=duskwork", "ExecStart=" + qt::ProgramPath("duskwork")));
    scratch.WriteFile("quarnell-duskwork.timer", SourceFile("dist/quarnell-duskwork.timer"));
    qt::RunOptions verify;
    verify.args = {"verify", "--man=no", "./quarnell-duskwork.service", "./quarnell-duskwork.timer"};
    verify.cwd = scratch.root();
    const qt::RunResult parsed = qt::RunProgram(kAnalyze, verify);
    EXPECT_EQ(parsed.exit_code, 0) << parsed.out << parsed.err;
    EXPECT_EQ(parsed.err.find("quarnell-duskwork"), std::string::npos) << parsed.err;
    qt::RunOptions security;
    security.args = {"security", "--offline=yes", "--threshold=20", "./quarnell-duskwork.service"};
    security.cwd = scratch.root();
    const qt::RunResult rated = qt::RunProgram(kAnalyze, security);
    EXPECT_EQ(rated.exit_code, 0) << rated.out << rated.err;
  }

  if (geteuid() != 0 || !PrivateMountsWork()) GTEST_SKIP() << "the sandbox needs root and mount namespaces";
  // /home is <root>/home here, the board's drive "<root>/home/sysop/my board".
  qt::Board board;
  const std::string homes = board.Path("home");
  unit = Replaced(unit, "/home/", homes + "/");
  const std::vector<std::string> bound = Values(unit, "BindPaths");
  ASSERT_EQ(bound.size(), 1u);
  ASSERT_NE(bound[0].find(' '), std::string::npos) << "the recipe's path has no blank";
  EXPECT_EQ(Values(unit, "ReadWritePaths"), bound);
  const std::string drive = bound[0];
  const std::string conf = Values(unit, "Environment")[0].substr(std::string("QUARNELL_DOSBOX_CONF=").size());
  board.MakeDirs(drive.substr(board.root().size() + 1) + "/BBS");
  board.MakeDirs(conf.substr(board.root().size() + 1, conf.rfind('/') - board.root().size() - 1));
  board.WriteFile(conf.substr(board.root().size() + 1), "[autoexec]\nmount c \"" + drive + "\" -nocachedir\n");
  qt::RunOptions install;
  install.cwd = drive + "/BBS";
  install.env = {{"QUARNELL_DRIVES", "C=" + drive}};
  install.stdin_bytes = std::string(9, '\r');
  ASSERT_EQ(qt::RunProgram(qt::ProgramPath("quarnell-install"), install).exit_code, 0);

  const qt::RunResult night = RunInSandbox(unit, homes, board.Path("aside"));
  EXPECT_EQ(night.exit_code, 0) << night.out << night.err;
  EXPECT_TRUE(board.Exists(drive.substr(board.root().size() + 1) + "/BBS/TRAP/S1OP1.LOG")) << night.out;

  // The recipe before: the board alone, and the configuration hidden.
  std::string before = unit;
  const auto line = before.find("\nBindReadOnlyPaths=");
  ASSERT_NE(line, std::string::npos);
  before.erase(line, before.find('\n', line + 1) - line);
  const qt::RunResult hidden = RunInSandbox(before, homes, board.Path("aside"));
  EXPECT_NE(hidden.exit_code, 0);
  EXPECT_NE(hidden.err.find("QUARNELL_DOSBOX_CONF"), std::string::npos) << hidden.err;
}

}  // namespace
