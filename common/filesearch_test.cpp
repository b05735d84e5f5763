#include <gtest/gtest.h>

#include <cerrno>

#include "common/filesearch.h"
#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/drives.h"
#include "platform/hostcalls.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qc {
namespace {

TEST(FileExists, SearchesWithEveryAttributeAfterRemovingBlanks) {
  qt::ScratchTree tree;
  tree.MakeDir("BBS/GFILES");
  tree.WriteFile("BBS/status.dat", "");
  tree.WriteFile("BBS/locked.dat", "");
  tree.SetMode("BBS/locked.dat", 0444);
  tree.Enter("BBS");
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"status.dat", true},        {"STATUS.DAT", true},       {" stat us.dat ", true},
      {"C:\\BBS\\STATUS.DAT", true}, {"locked.dat", true},     {"gfiles", true},
      {"*.dat", true},             {"*.xyz", false},           {"none.dat", false},
      {"nodir\\status.dat", false}, {"", false},               {"E:\\STATUS.DAT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << '"' << c.name << '"';
}

TEST(FileExists, AnyFailureOfTheSearchIsFalse) {
  qt::ScratchTree tree;
  tree.WriteFile("status.dat", "");
  tree.Enter("");
  tree.MapDrives("C=relative");  // a setup stop is a failure too
  EXPECT_FALSE(FileExists("C:\\STATUS.DAT"));
}

// A directory that cannot be listed is not one without the file: the
// rotation would otherwise pass a closed log over and lose it.
TEST(FileExists, ADirectoryThatCannotBeListedIsAnError) {
  qt::ScratchTree tree;
  tree.MakeDir("TRAP");
  tree.WriteFile("TRAP/s1op1.log", "");
  tree.Enter("");
  qp::ActiveDrives();
  qp::seam::detail::RecordCallNames();
  ASSERT_TRUE(FileExists("C:\\TRAP\\S1OP1.LOG"));
  const long trap_listing = qp::seam::detail::CallsNamed("opendir").back();
  for (int error_number : {EACCES, EIO}) {
    qp::ForgetHostNames();
    qp::seam::SetPlan({.fail_at = trap_listing, .error_number = error_number});
    try {
      FileExists("C:\\TRAP\\S1OP1.LOG");
      ADD_FAILURE() << "answered";
    } catch (const qp::DosError& error) {
      EXPECT_EQ(error.code(), 5);
    }
    qp::seam::Reset();
  }
  EXPECT_TRUE(FileExists("C:\\TRAP\\S1OP1.LOG"));
  EXPECT_FALSE(FileExists("C:\\TRAP\\S1OP2.LOG"));
}

}  // namespace
}  // namespace qc
