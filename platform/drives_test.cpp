#include "platform/drives.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

TEST(DriveMap, AnEmptyValueMapsCToTheHostRoot) {
  DriveMap map = DriveMap::Parse("");
  ASSERT_EQ(map.drives().size(), 1u);
  EXPECT_EQ(map.drives()[0].letter, 'C');
  EXPECT_EQ(map.drives()[0].host_root, "/");
}

TEST(DriveMap, ParsesEntriesResolvesDirectoriesAndFindsLettersInEitherCase) {
  qt::ScratchTree tree;
  tree.MakeDir("cd");
  std::filesystem::create_directory_symlink(tree.root() + "/cd", tree.root() + "/link");
  DriveMap map = DriveMap::Parse("c=" + tree.root() + "/./cd/../;D=" + tree.root() + "//link;");
  ASSERT_EQ(map.drives().size(), 2u);
  EXPECT_EQ(map.Find('C')->host_root, tree.root());
  EXPECT_EQ(map.Find('d')->host_root, tree.root() + "/cd");
  EXPECT_EQ(map.Find('E'), nullptr);
}

TEST(DriveMap, MalformedEntriesStopWithExitCodeThreeNamingTheEntry) {
  qt::ScratchTree tree;
  tree.WriteFile("plain", "x");
  const std::string good = "C=" + tree.root();
  const std::string bad_entries[] = {
      "C" + tree.root(),           // no '='
      "1=" + tree.root(),          // not a letter
      "CD=" + tree.root(),         // two letters
      "=" + tree.root(),           // no letter
      "D=relative/dir",            // relative
      "D=",                        // nothing
      "D=" + tree.root() + "/gone",   // missing
      "D=" + tree.root() + "/plain",  // a file, not a directory
      "c=" + tree.root(),          // C given twice
  };
  for (const std::string& entry : bad_entries) {
    SCOPED_TRACE(entry);
    try {
      DriveMap::Parse(good + ";" + entry);
      ADD_FAILURE() << "accepted";
    } catch (const SetupError& error) {
      EXPECT_EQ(error.exit_code(), 3);
      std::string message = error.what();
      EXPECT_NE(message.find("\"" + entry + "\""), std::string::npos) << message;
      EXPECT_NE(message.find("QUARNELL_DRIVES"), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
}

TEST(DriveMap, AnUnreadableDirectoryIsReportedAsSuchNotAsMissing) {
  qt::ScratchTree tree;
  seam::SetPlan({.fail_at = 1, .error_number = EIO});  // the stat of the entry's directory
  try {
    DriveMap::Parse("C=" + tree.root());
    ADD_FAILURE() << "accepted";
  } catch (const SetupError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot be read: Input/output error"), std::string::npos) << error.what();
  }
  seam::Reset();
}

TEST(ActiveDrives, ReadsTheVariableOnFirstUseAndAgainAfterAReset) {
  qt::ScratchTree tree;
  EXPECT_EQ(ActiveDrives().Find('C')->host_root, tree.root());
  ::setenv("QUARNELL_DRIVES", "Q", 1);
  EXPECT_EQ(ActiveDrives().Find('C')->host_root, tree.root());  // still the parsed map
  ResetActiveDrives();
  EXPECT_THROW(ActiveDrives(), SetupError);
  EXPECT_THROW(ActiveDrives(), SetupError);  // a bad map is never kept
}

}  // namespace
}  // namespace qp
