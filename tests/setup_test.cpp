// The set-up on a fresh Debian machine: tools/require-packages.sh, which the
// demo, the test build's configure step and CI ask for their packages, and
// the README's apt-get line, which must name them all.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/sourcefiles.h"

namespace {

using qt::SourceFile;

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// A machine of shell scripts: dpkg-query knows the installed packages, id
// answers the user id, apt-get writes its arguments to a log.
struct FakeMachine {
  qt::Board scratch;

  // `status`: the Status field dpkg gives each package of `installed`.
  FakeMachine(const std::string& installed, int uid, bool with_dpkg = true,
              const std::string& status = "install ok installed") {
    scratch.MakeDirs("bin");
    if (with_dpkg) {
      Script("dpkg-query",
             "for p in " + installed + "; do [ \"$p\" = \"$3\" ] && { echo '" + status + "'; exit 0; }; done\n"
             "exit 1\n");
    }
    Script("id", "echo " + std::to_string(uid) + "\n");
    Script("apt-get", "echo \"apt-get $*\" >>'" + scratch.Path("apt.log") + "'\n");
    std::filesystem::create_symlink("/bin/grep", scratch.Path("bin/grep"));
  }

  void Script(const std::string& name, const std::string& body) const {
    scratch.WriteFile("bin/" + name, "#!/bin/sh\n" + body);
    chmod(scratch.Path("bin/" + name).c_str(), 0755);
  }

  qt::RunResult Require(std::vector<std::string> packages) const {
    qt::RunOptions options;
    options.args = {QUARNELL_SOURCE_DIR "/tools/require-packages.sh", "the step"};
    options.args.insert(options.args.end(), packages.begin(), packages.end());
    // Only the fakes (and grep): the machine's own dpkg is not asked.
    options.env = {{"PATH", scratch.Path("bin")}};
    return qt::RunProgram("/bin/sh", options);
  }

  std::string AptLog() const { return scratch.Exists("apt.log") ? scratch.ReadFile("apt.log") : ""; }
};

TEST(RequirePackages, InstallsOnlyWhatIsMissingAndOnlyAsRoot) {
  struct Case {
    const char* what;
    const char* installed;
    int uid;
    bool with_dpkg;
    int exit_code;
    const char* out;  // a line it must show (empty: nothing at all)
    const char* err;
    const char* apt;  // what apt-get was asked
  };
  const Case cases[] = {
      {"all there", "tmux faketime", 1000, true, 0, "", "", ""},
      {"all there, as root", "tmux faketime", 0, true, 0, "", "", ""},
      {"one missing", "tmux", 1000, true, 1, "",
       "the step needs these Debian packages, which are not installed: faketime\n"
       "Install them with this line, then run it again:\n"
       "  sudo apt-get install faketime\n",
       ""},
      {"both missing, as root", "", 0, true, 0,
       "the step needs these Debian packages, which are not installed; installing them: tmux faketime\n", "",
       "apt-get update -qq\napt-get install -y -qq --no-install-recommends tmux faketime\n"},
      {"no dpkg", "", 0, false, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine machine(c.installed, c.uid, c.with_dpkg);
    const qt::RunResult run = machine.Require({"tmux", "faketime"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(machine.AptLog(), c.apt);
  }
}

// A package is there when dpkg says it is installed, whatever the sysop
// wants of it (a hold keeps it as it is); one that is removed but for its
// configuration, or half set up, is not.
TEST(RequirePackages, TakesTheInstalledStateAloneFromTheStatus) {
  const struct {
    const char* status;
    bool there;
  } cases[] = {
      {"install ok installed", true},
      {"hold ok installed", true},
      {"deinstall ok installed", true},
      {"deinstall ok config-files", false},
      {"install ok half-configured", false},
      {"install reinstreq half-installed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeMachine machine("tmux", 1000, true, c.status);
    const qt::RunResult run = machine.Require({"tmux"});
    EXPECT_EQ(run.exit_code, c.there ? 0 : 1) << run.out << run.err;
    EXPECT_EQ(run.err.empty(), c.there) << run.err;
  }
}

// The package check keeps a quarnell-tools that is there, whatever the
// sysop wants of it: held, or half set up, it is neither installed over nor
// removed. Its way of asking dpkg, run against dpkg's answers.
TEST(PackageCheck, TakesEveryPackageThatIsThereAsInstalled) {
  const std::string script = SourceFile("tests/scripts/package_check.sh");
  const auto begin = script.find("installed_version() {");
  ASSERT_NE(begin, std::string::npos);
  const auto end = script.find("\n}\n", begin);
  ASSERT_NE(end, std::string::npos);
  const std::string function = script.substr(begin, end + 3 - begin);
  const struct {
    const char* status;  // dpkg's Status and Version
    const char* version;  // what the check takes as installed
  } cases[] = {
      {"install ok installed 4.4.0-1", "4.4.0-1"},
      {"hold ok installed 4.3.0-2", "4.3.0-2"},
      {"install ok half-configured 4.3.0-2", "4.3.0-2"},
      {"deinstall ok config-files 4.3.0-2", ""},
      {"unknown ok not-installed ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeMachine machine("quarnell-tools", 0, true, c.status);
    machine.Script("sed", "exec /bin/sed \"$@\"\n");
    qt::RunOptions options;
    options.args = {"-c", function + "installed_version"};
    options.env = {{"PATH", machine.scratch.Path("bin")}};
    const qt::RunResult run = qt::RunProgram("/bin/bash", options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, c.version[0] == '\0' ? "" : std::string(c.version) + "\n");
  }
}

// The line a sysop copies installs everything the two set-up commands ask
// for, the demo's packages and the test build's.
TEST(RequirePackages, TheReadmeLineNamesEveryPackageTheTwoCommandsNeed) {
  std::smatch found;
  const std::string readme = SourceFile("README.md");
  ASSERT_TRUE(std::regex_search(readme, found, std::regex("\nsudo apt-get install ([^\n]*)\n")));
  const std::set<std::string> line = Words(found[1]);

  const std::string demo = SourceFile("tools/demo.sh");
  std::smatch demo_found;
  ASSERT_TRUE(std::regex_search(demo, demo_found, std::regex("tools/require-packages.sh tools/demo.sh ([^\n]*)\n")));
  const std::string cmake = SourceFile("cmake/DebianPackages.cmake");
  std::smatch test_found;
  ASSERT_TRUE(std::regex_search(cmake, test_found, std::regex("set\\(QUARNELL_TEST_PACKAGES([^)]*)\\)")));

  for (const std::string& package : Words(std::string(demo_found[1]) + " " + std::string(test_found[1]))) {
    EXPECT_EQ(line.count(package), 1u) << package << " is not in the README's apt-get line";
  }
}

}  // namespace
