#include "install/rollback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratchdrive.h"

namespace qi {
namespace {

class TakingBack : public qt::ScratchDrive {};

// What the run did not make stays, even inside a directory it made: that
// directory is then kept and named, and the closing lines say to remove it
// by hand. Everything else of the run goes, and the moved file goes back
// under its own name.
TEST_F(TakingBack, KeepsWhatTheRunDidNotMakeAndSaysWhatIsLeft) {
  Put("BBS/conf.dat", "shipped");
  Put("BBS/notes.txt", "the sysop's");
  InstallTrail trail;
  NoteStartDirectory(trail);

  // The run: two directories, a data file, a work file, the shipped file
  // moved; meanwhile something else puts a name into GFILES that no DOS
  // program could have made.
  tree_.MakeDir("BBS/GFILES");
  tree_.MakeDir("BBS/MSGS");
  trail.made_directories = {{"C:\\BBS\\GFILES"}, {"C:\\BBS\\MSGS"}};
  Put("BBS/status.dat", "written");
  Put("BBS/STATUS.$$$", "half");
  Put("BBS/GFILES/user.lst", "written");
  Put("BBS/GFILES/conf.dat", "shipped");
  std::filesystem::remove(Host("BBS/conf.dat"));
  Put("BBS/GFILES/Long Name.txt", "not ours");

  const Rollback rollback = TakeBack(trail);
  EXPECT_EQ(tree_.Listing("BBS"), "GFILES conf.dat notes.txt");
  EXPECT_EQ(Get("BBS/conf.dat"), "shipped");
  EXPECT_EQ(Get("BBS/notes.txt"), "the sysop's");
  EXPECT_EQ(tree_.Listing("BBS/GFILES"), "Long Name.txt");
  EXPECT_EQ(rollback.files_returned, 1);
  EXPECT_EQ(rollback.directories_removed, 1);
  ASSERT_EQ(rollback.left.size(), 1u);
  EXPECT_EQ(rollback.left[0], "C:\\BBS\\GFILES (access is denied)");

  qp::Console console;
  ShowRollback(console, rollback);
  const std::string screen = ScreenText(console);
  EXPECT_NE(screen.find("Not all it made could be removed:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  C:\\BBS\\GFILES (access is denied)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Remove these by hand, fix the cause, then run quarnell-install again."), std::string::npos)
      << screen;
}

// The offer before the first question lists what a killed run left under
// the warning on one screen: a package's dozens of shipped files are named
// while they fit, and counted in each directory once they would not.
TEST(LeftoverLines, ShippedFilesAreNamedWhileTheyFitAndCountedOnceTheyWouldNot) {
  const auto plan_of = [](int screens) {
    TakeBackPlan plan;
    plan.start_files = {"STATUS.DAT"};
    plan.returns.push_back({"CONF.DAT", "conf.dat", "C:\\BBS\\GFILES\\CONF.DAT", "C:\\BBS\\GFILES"});
    for (int i = 1; i <= screens; ++i) {
      const std::string name = "SCREEN" + std::to_string(i) + ".ANS";
      plan.returns.push_back({name, name, "C:\\BBS\\AFILES\\" + name, "C:\\BBS\\AFILES"});
    }
    return plan;
  };
  const std::vector<std::string> few = LeftoverLines(plan_of(2), 76, 17);
  ASSERT_EQ(few.size(), 3u);
  EXPECT_EQ(few[1], "Shipped files it moved, to go back here: CONF.DAT (in C:\\BBS\\GFILES\\),");
  EXPECT_EQ(few[2], "    SCREEN1.ANS (in C:\\BBS\\AFILES\\), SCREEN2.ANS (in C:\\BBS\\AFILES\\)");

  const std::vector<std::string> many = LeftoverLines(plan_of(65), 76, 17);
  EXPECT_EQ(many, (std::vector<std::string>{"Written here: STATUS.DAT",
                                            "Shipped files it moved, to go back here: 1 in C:\\BBS\\GFILES\\,",
                                            "    65 in C:\\BBS\\AFILES\\"}));
  for (const std::string& line : many) EXPECT_LE(line.size(), 76u) << line;
}

// A take-back killed part-way leaves the record of directories that went
// with the one above them: the next take-back finds nothing left of them,
// where it used to name each as what it could not take back, for ever.
TEST_F(TakingBack, DirectoriesGoneWithTheOneAboveThemAreTakenBackAlready) {
  Put("BBS/conf.dat", "shipped");
  InstallTrail trail;
  NoteStartDirectory(trail);
  tree_.MakeDir("BBS/TEMP");
  tree_.MakeDir("BBS/TEMP/1");
  tree_.MakeDir("BBS/TEMP/1/1");
  trail.made_directories = {{"C:\\BBS\\TEMP"}, {"C:\\BBS\\TEMP\\1"}, {"C:\\BBS\\TEMP\\1\\1"}};
  std::filesystem::remove_all(Host("BBS/TEMP"));

  EXPECT_TRUE(PlanTakeBack(trail).Empty());
  const Rollback rollback = TakeBack(trail);
  EXPECT_TRUE(rollback.left.empty()) << rollback.left.front();
  EXPECT_EQ(tree_.Listing("BBS"), "conf.dat");
}

// A run that stopped before its first change has nothing to take back.
TEST_F(TakingBack, NothingListedNothingTouched) {
  Put("BBS/status.dat", "an earlier board's");
  const Rollback rollback = TakeBack(InstallTrail{});
  EXPECT_EQ(Get("BBS/status.dat"), "an earlier board's");
  EXPECT_EQ(rollback.directories_removed + rollback.files_removed + rollback.files_returned, 0);
  EXPECT_TRUE(rollback.left.empty());
}

}  // namespace
}  // namespace qi
