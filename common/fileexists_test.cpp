#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/testtree.h"

namespace qc {
namespace {

TEST(FileExists, SearchesWithEveryAttributeAfterRemovingBlanks) {
  qp::testing::ScratchTree tree;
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
  qp::testing::ScratchTree tree;
  tree.WriteFile("status.dat", "");
  tree.Enter("");
  tree.MapDrives("C=relative");  // a setup stop is a failure too
  EXPECT_FALSE(FileExists("C:\\STATUS.DAT"));
}

}  // namespace
}  // namespace qc
