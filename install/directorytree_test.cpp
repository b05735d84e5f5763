#include "install/directorytree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install/installrun.h"
#include "tests/support/scratchdrive.h"

namespace qi {
namespace {

namespace fs = std::filesystem;

class DirectoryTree : public qt::ScratchDrive {
 protected:
  InstallContext ContextWith(qp::Console& console, const InstallPaths& paths) {
    return InstallContext{console, "C:\\BBS", paths, {}, {}, {}, {}, false};
  }
};

TEST(TrailingBackslashes, AllGoNothingElseChanges) {
  EXPECT_EQ(WithoutTrailingBackslashes("c:\\bbs\\gfiles\\\\\\"), "c:\\bbs\\gfiles");
  EXPECT_EQ(WithoutTrailingBackslashes("MSGS"), "MSGS");
  EXPECT_EQ(WithoutTrailingBackslashes("\\\\"), "");
}

TEST_F(DirectoryTree, DefaultsCreateTheWholeTreeAndNormaliseThePaths) {
  qp::Console console;
  InstallContext context = ContextWith(console, DefaultInstallPaths("C:\\BBS"));
  context.paths[kMsgs] = "c:\\bbs\\msgs\\\\\\";  // lower case, several backslashes
  context.paths[kTfiles] = "TFILES";             // relative: inside the start directory
  context.paths[kAfiles] = "C:/BBS/AFILES//";    // either separator, as DOS takes them
  context.paths[kTrap] = "trap/";
  ASSERT_TRUE(BuildDirectoryTree(context));
  EXPECT_EQ(context.paths[kGfiles].str(), "C:\\BBS\\GFILES\\");
  EXPECT_EQ(context.paths[kMsgs].str(), "c:\\bbs\\msgs\\");
  EXPECT_EQ(context.paths[kTfiles].str(), "TFILES\\");
  EXPECT_EQ(context.paths[kAfiles].str(), "C:\\BBS\\AFILES\\");
  EXPECT_EQ(context.paths[kTrap].str(), "trap\\");
  for (const char* directory : {"GFILES", "MSGS", "MENUS", "TFILES", "AFILES", "TRAP", "TEMP", "SWAP", "QUEUE",
                                "DLS/SYSOP", "DLS/MISC", "TEMP/1/1", "TEMP/2/1", "TEMP/3/1"}) {
    EXPECT_TRUE(fs::is_directory(Host(std::string("BBS/") + directory))) << directory;
  }
  EXPECT_EQ(console.RowText(1), "\xFE Creating NODE TEMP file paths");
  EXPECT_EQ(console.RowText(2), "");
}

TEST_F(DirectoryTree, FailuresShowTheExpandedPathAndStopThere) {
  struct Case {
    const char* label;
    int index;
    std::string answer;
    std::string shown;
  } cases[] = {
      {"existing", kGfiles, "c:\\bbs\\\\", "C:\\BBS"},
      {"empty", kGfiles, "", "C:\\BBS"},
      {"drive root", kGfiles, "C:\\", "C:\\BBS"},
      {"missing parent", kGfiles, "C:\\NEW\\BBS\\GFILES\\", "C:\\NEW\\BBS\\GFILES"},
      {"long name", kGfiles, "C:\\BBS\\GENERALFILES", "C:\\BBS\\GENERALFILES"},
      {"same path twice", kMsgs, "C:\\BBS\\GFILES\\", "C:\\BBS\\GFILES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(Host("BBS/GFILES"));
    qp::Console console;
    InstallContext context = ContextWith(console, DefaultInstallPaths("C:\\BBS"));
    context.paths[c.index] = c.answer;
    EXPECT_FALSE(BuildDirectoryTree(context));
    // A line end first, so the error line stands on row 2.
    EXPECT_EQ(console.RowText(2), "\xFE Error creating directory \"" + c.shown + "\"");
    EXPECT_EQ(context.paths[kQueue].str(), "C:\\BBS\\QUEUE\\");  // later paths untouched
    EXPECT_FALSE(Exists("BBS/QUEUE"));
  }
}

// A directory that is there already is said to be removable only while it
// is empty: one that holds files may hold what a cut-short install moved
// there, and removing it would lose them.
TEST_F(DirectoryTree, TheAdviceOverAnExistingDirectoryNeverSaysToRemoveOneThatHoldsFiles) {
  for (const bool holds_a_file : {false, true}) {
    SCOPED_TRACE(holds_a_file ? "holds a file" : "empty");
    fs::remove_all(Host("BBS/GFILES"));
    tree_.MakeDir("BBS/GFILES");
    if (holds_a_file) Put("BBS/GFILES/CONF.DAT", "shipped");
    qp::Console console;
    EXPECT_FALSE(MakeDirectory(console, "C:\\BBS\\GFILES\\"));
    EXPECT_EQ(console.RowText(3), holds_a_file
                                      ? "\xFE It exists already and is not empty: answer another directory."
                                      : "\xFE It exists already: if an install was cut short, remove it; or answer "
                                        "another.");
  }
}

}  // namespace
}  // namespace qi
