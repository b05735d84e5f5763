#include "platform/dirsearch.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/hostcalls.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

TEST(WildcardMatch, DosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "USER.LST", true},      {"*.*", "NOEXT", true},        {"*", "NOEXT", true},
      {"*", "USER.LST", false},       {"*.", "NOEXT", true},         {"*.", "USER.LST", false},
      {"*.DIR", "X.DIR", true},       {"*.dir", "x.dir", true},      {"*.DIR", "X.DIRT", false},
      {"*.DIR", "XDIR", false},       {"*.DI?", "X.DI", true},       {"*.DI?", "X.DIZ", true},
      {"?", "A", true},               {"?", "AB", false},            {"??", "A", true},
      {"S?OP.LOG", "S1OP.LOG", true}, {"S?OP.LOG", "SOP.LOG", false}, {"S*OP.LOG", "SXYZ.LOG", true},
      {"USER.LST", "user.lst", true}, {"USER.LST", "USER.LSX", false}, {"USER", "USER.LST", false},
      {"A*.*", "ABC.D", true},        {"A*.*", "BAC.D", false},      {"*.M?G", "WELCOME.MSG", true},
      {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},  // a long pattern is cut to 8.3
      {"", "A", false},               {"*.*", "TOOLONGNAME.TXT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

class FindEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("BBS/Sub.dir");
    tree_.WriteFile("BBS/b.dir", "bb");
    tree_.WriteFile("BBS/A.DIR", "a");
    tree_.WriteFile("BBS/Long file name.dir", "");
    tree_.WriteFile("BBS/c.msg", "");
    tree_.WriteFile("BBS/locked.dir", "");
    tree_.SetMode("BBS/locked.dir", 0444);
  }
  static std::string Names(const std::vector<DirEntry>& entries) {
    std::string text;
    for (const DirEntry& entry : entries) text += (text.empty() ? "" : " ") + entry.name;
    return text;
  }
  qt::ScratchTree tree_;
};

TEST_F(FindEntriesTest, ListsMatchesInUpperCaseAndNameOrder) {
  struct Case {
    const char* pattern;
    uint8_t mask;
    const char* names;
  } cases[] = {
      {"C:\\BBS\\*.DIR", kAttrArchive, "A.DIR B.DIR LOCKED.DIR"},
      {"C:\\bbs\\*.dir", kAttrDirectory, "A.DIR B.DIR LOCKED.DIR SUB.DIR"},  // a sub-directory matches
      {"c:/bbs/*.*", kAttrAll, "A.DIR B.DIR C.MSG LOCKED.DIR SUB.DIR"},
      {"C:\\BBS\\b.DIR", kAttrAll, "B.DIR"},
      {"C:\\BBS\\*", kAttrAll, ""},
      {"C:\\*.*", kAttrDirectory, "BBS"},
      {"C:\\NONE\\*.*", kAttrAll, ""},  // missing directory
      {"C:\\BBS\\C.MSG\\*.*", kAttrAll, ""},  // a file is no directory
      {"C:\\BBS\\", kAttrAll, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(FindEntries(c.pattern, c.mask)), c.names) << c.pattern;
}

TEST_F(FindEntriesTest, EntriesCarryHostNameAttributesSizeAndStamp) {
  std::vector<DirEntry> entries = FindEntries("C:\\BBS\\*.DIR", kAttrDirectory);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].host_name, "b.dir");
  EXPECT_EQ(entries[1].size, 2);
  EXPECT_EQ(entries[1].attributes, kAttrArchive);
  EXPECT_GT(entries[1].stamp.seconds, 0);
  EXPECT_EQ(entries[2].attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(entries[3].attributes, kAttrDirectory);
}

TEST_F(FindEntriesTest, RelativePatternsUseTheCurrentDirectory) {
  tree_.Enter("BBS/Sub.dir");
  tree_.WriteFile("BBS/Sub.dir/x.dir", "");
  EXPECT_EQ(Names(FindEntries("*.DIR", kAttrAll)), "X.DIR");
  EXPECT_EQ(Names(FindEntries("C:*.*", kAttrAll)), "X.DIR");
  EXPECT_EQ(Names(FindEntries("..\\*.MSG", kAttrAll)), "C.MSG");
  EXPECT_EQ(Names(FindEntries("\\*.*", kAttrDirectory)), "BBS");
}

// A directory that cannot be read is no empty directory: the search fails
// with the host's reason, whichever of its calls fails.
TEST_F(FindEntriesTest, AFailedListingIsAnErrorNotNothingFound) {
  tree_.Enter("BBS");
  ActiveDrives();
  for (const char* call : {"opendir", "readdir", "stat"}) {
    for (int error_number : {EACCES, EIO}) {
      ForgetHostNames();
      seam::Reset();
      seam::detail::RecordCallNames();
      ASSERT_EQ(Names(FindEntries("*.DIR", kAttrAll)), "A.DIR B.DIR LOCKED.DIR SUB.DIR");
      std::vector<long> calls = seam::detail::CallsNamed(call);
      ASSERT_FALSE(calls.empty()) << call;
      ForgetHostNames();
      seam::SetPlan({.fail_at = calls.back(), .error_number = error_number});
      try {
        FindEntries("*.DIR", kAttrAll);
        ADD_FAILURE() << call << " failing found something or nothing";
      } catch (const DosError& error) {
        EXPECT_EQ(error.code(), 5) << call;
        EXPECT_EQ(error.place(), "search C:\\BBS\\*.DIR") << call;
      }
      seam::Reset();
    }
  }
}

TEST_F(FindEntriesTest, AnUnreadableDirectoryOnTheWayIsAnError) {
  ActiveDrives();
  seam::detail::RecordCallNames();
  FindEntries("C:\\BBS\\*.DIR", kAttrAll);
  long first_listing = seam::detail::CallsNamed("opendir").front();  // the drive's root
  ForgetHostNames();
  seam::SetPlan({.fail_at = first_listing, .error_number = EACCES});
  EXPECT_THROW(FindEntries("C:\\BBS\\*.DIR", kAttrAll), DosError);
  seam::Reset();
  // Missing is still "nothing found".
  EXPECT_EQ(Names(FindEntries("C:\\NONE\\*.*", kAttrAll)), "");
}

}  // namespace
}  // namespace qp
