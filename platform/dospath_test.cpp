#include "platform/dospath.h"

#include <gtest/gtest.h>

#include "platform/doserror.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

TEST(IsDosName, AcceptsEightDotThreeOnly) {
  struct Case {
    const char* name;
    bool dos;
  } cases[] = {
      {"USER.LST", true},   {"user.lst", true},   {"STATUS.$$$", true}, {"A", true},
      {"ABCDEFGH.IJK", true}, {"NO_EXT", true},   {"X-1~2!.#@", true},
      {"ABCDEFGHI", false}, {"A.ABCD", false},    {"A.B.C", false},     {"A.", false},
      {".A", false},        {"", false},          {".", false},         {"..", false},
      {"A B", false},       {"A*", false},        {"A?", false},        {"A+B", false},
      {"A,B", false},       {"A;B", false},       {"A=B", false},       {"A[1]", false},
      {"A|B", false},       {"A\"B", false},      {"A<B", false},       {"A:B", false},
      {"A\tB", false},      {"build-platform", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDosName(c.name), c.dos) << c.name;
}

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("BBS/GFILES");
    tree_.MakeDir("BBS/Msgs");
    tree_.MakeDir("other/Deep");
    tree_.WriteFile("BBS/GFILES/USER.LST", "u");
    tree_.WriteFile("BBS/status.dat", "s");
    tree_.MapDrives("C=" + tree_.root() + ";D=" + tree_.Host("other"));
  }
  qt::ScratchTree tree_;
};

TEST_F(DosPathTest, CurrentDirectoryIsTheDriveAndUpperCaseComponents) {
  tree_.Enter("");
  EXPECT_EQ(CurrentDosDirectory(), "C:\\");
  tree_.Enter("BBS/Msgs");
  EXPECT_EQ(CurrentDosDirectory(), "C:\\BBS\\MSGS");
  // The longest root wins: other/ is drive D, not C:\OTHER.
  tree_.Enter("other/Deep");
  EXPECT_EQ(CurrentDosDirectory(), "D:\\DEEP");
}

TEST_F(DosPathTest, CurrentDirectoryWithoutDosFormStopsNamingIt) {
  tree_.MakeDir("BBS/Long Name");
  tree_.Enter("BBS/Long Name");
  try {
    CurrentDosDirectory();
    ADD_FAILURE() << "no stop";
  } catch (const SetupError& error) {
    EXPECT_EQ(error.exit_code(), 3);
    EXPECT_NE(std::string(error.what()).find(tree_.Host("BBS/Long Name")), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("QUARNELL_DRIVES"), std::string::npos) << error.what();
  }
  tree_.MapDrives("C=" + tree_.Host("other"));
  tree_.Enter("BBS");
  EXPECT_THROW(CurrentDosDirectory(), SetupError);  // outside every drive
  // An absolute path with a drive needs no current directory.
  EXPECT_EQ(FullDosPath("C:\\x"), "C:\\X");
}

TEST_F(DosPathTest, FullPathResolvesRelativeAndDriveRelativeForms) {
  tree_.Enter("BBS");
  struct Case {
    const char* path;
    const char* full;
  } cases[] = {
      {"gfiles\\user.lst", "C:\\BBS\\GFILES\\USER.LST"},
      {"GFILES/", "C:\\BBS\\GFILES"},
      {".", "C:\\BBS"},
      {"", "C:\\BBS"},
      {"..", "C:\\"},
      {"..\\..\\..\\x", "C:\\X"},  // never above the root
      {"c:msgs\\a.brd", "C:\\BBS\\MSGS\\A.BRD"},
      {"C:", "C:\\BBS"},
      {"\\bbs\\.\\gfiles\\..\\msgs", "C:\\BBS\\MSGS"},
      {"/bbs//gfiles", "C:\\BBS\\GFILES"},
      {"C:\\\\GFILES\\", "C:\\GFILES"},
      {"c:\\", "C:\\"},
      {"d:deep", "D:\\DEEP"},  // another drive: relative to its root
      {"D:\\deep\\..\\..", "D:\\"},
      {"e:\\x", "E:\\X"},  // unmapped: still pure text
  };
  for (const Case& c : cases) EXPECT_EQ(FullDosPath(c.path), c.full) << c.path;
}

TEST_F(DosPathTest, DriveNumbers) {
  tree_.Enter("BBS");
  EXPECT_EQ(DriveNumberOf("A:\\X"), 1);
  EXPECT_EQ(DriveNumberOf("d:x"), 4);
  EXPECT_EQ(DriveNumberOf("x\\y"), 3);
  EXPECT_EQ(DriveNumberOf("c:\\gfiles\\"), 3);
  EXPECT_EQ(DriveNumberOf("GFILES\\USER.LST"), 3);  // the current drive
  EXPECT_EQ(DriveNumberOf("d:\\gfiles\\"), 4);
}

TEST_F(DosPathTest, HostPathMatchesExistingComponentsInAnyCase) {
  tree_.Enter("BBS/Msgs");
  struct Case {
    const char* path;
    Lookup lookup;
    std::string host;
  } cases[] = {
      {"C:\\bbs\\gfiles\\user.lst", Lookup::kExisting, tree_.Host("BBS/GFILES/USER.LST")},
      {"..\\STATUS.DAT", Lookup::kExisting, tree_.Host("BBS/status.dat")},
      {"C:\\BBS\\MSGS\\", Lookup::kExisting, tree_.Host("BBS/Msgs")},
      {"C:\\", Lookup::kExisting, tree_.root()},
      {"..\\..\\..", Lookup::kExisting, tree_.root()},
      {"D:\\DEEP", Lookup::kExisting, tree_.Host("other/Deep")},
      // A new last component keeps its spelling; an existing one is reused.
      {"new.brd", Lookup::kMayCreate, tree_.Host("BBS/Msgs/new.brd")},
      {"C:\\Bbs\\GFiles\\User.Lst", Lookup::kMayCreate, tree_.Host("BBS/GFILES/USER.LST")},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPath(c.path, c.lookup, "open"), c.host) << c.path;
}

TEST_F(DosPathTest, HostPathErrorNumbers) {
  tree_.Enter("BBS");
  struct Case {
    const char* path;
    Lookup lookup;
    int code;
    const char* place;
  } cases[] = {
      {"gfiles\\nothere.dat", Lookup::kExisting, 2, "open C:\\BBS\\GFILES\\NOTHERE.DAT"},
      {"nodir\\user.lst", Lookup::kExisting, 3, "open C:\\BBS\\NODIR\\USER.LST"},
      {"nodir\\user.lst", Lookup::kMayCreate, 3, "open C:\\BBS\\NODIR\\USER.LST"},
      {"status.dat\\x", Lookup::kMayCreate, 3, "open C:\\BBS\\STATUS.DAT\\X"},  // a file on the way
      {"gfiles\\toolongname.dat", Lookup::kMayCreate, 5, "open C:\\BBS\\GFILES\\TOOLONGNAME.DAT"},
      {"gfiles\\a b", Lookup::kMayCreate, 5, "open C:\\BBS\\GFILES\\A B"},
      {"long name\\x.dat", Lookup::kMayCreate, 3, "open C:\\BBS\\LONG NAME\\X.DAT"},
      {"E:\\X", Lookup::kMayCreate, 3, "open E:\\X"},
  };
  for (const Case& c : cases) {
    try {
      HostPath(c.path, c.lookup, "open");
      ADD_FAILURE() << c.path << " resolved";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), c.code) << c.path;
      EXPECT_EQ(error.place(), c.place);
    }
  }
}

TEST_F(DosPathTest, TwoHostNamesFoldingToOneDosNameAreRefusedNamingBoth) {
  tree_.WriteFile("BBS/GFILES/user.lst", "second");
  for (const char* path : {"C:\\BBS\\GFILES\\USER.LST", "C:\\BBS\\GFILES\\user.lst"}) {
    try {
      HostPath(path, Lookup::kMayCreate, "create");
      ADD_FAILURE() << "resolved";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), 5);
      EXPECT_NE(error.place().find("create C:\\BBS\\GFILES\\USER.LST"), std::string::npos) << error.place();
      EXPECT_NE(error.place().find("USER.LST and user.lst"), std::string::npos) << error.place();
    }
  }
  // A collision in a directory on the way is refused as well.
  tree_.MakeDir("bbs");
  EXPECT_THROW(HostPath("C:\\BBS\\STATUS.DAT", Lookup::kExisting, "open"), DosError);
}

}  // namespace
}  // namespace qp
