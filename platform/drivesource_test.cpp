#include "platform/drivesource.h"

#include <gtest/gtest.h>

#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

class DriveSource : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDir("bbs/gfiles");
    tree.MakeDir("cd");
  }
  std::string Configuration(const std::string& autoexec) const {
    tree.WriteFile("board.conf", "[autoexec]\n" + autoexec);
    return tree.Host("board.conf");
  }
  DriveSettings Settings(std::optional<std::string> conf, std::optional<std::string> drives) const {
    return DriveSettings{std::move(drives), std::move(conf), tree.root()};
  }
  static std::string SetupMessage(const std::function<void()>& body) {
    try {
      body();
    } catch (const SetupError& error) {
      EXPECT_EQ(error.exit_code(), 3);
      return error.what();
    }
    ADD_FAILURE() << "no SetupError";
    return {};
  }

  qt::ScratchTree tree;
};

TEST_F(DriveSource, EachSourceAloneGivesItsMapAndSaysWhereItCameFrom) {
  const DriveMap unset = MakeDriveMap(Settings(std::nullopt, std::nullopt));
  EXPECT_EQ(unset.Find('C')->host_root, "/");
  EXPECT_NE(unset.source().find("neither QUARNELL_DOSBOX_CONF nor QUARNELL_DRIVES is set"), std::string::npos);

  const std::string conf = Configuration("mount c " + tree.Host("bbs") + "\n");
  const DriveMap configured = MakeDriveMap(Settings(conf, std::nullopt));
  EXPECT_EQ(configured.Find('C')->host_root, tree.Host("bbs"));
  EXPECT_EQ(configured.Find('C')->origin, conf + " line 2");
  EXPECT_EQ(configured.source(), "QUARNELL_DOSBOX_CONF=" + conf);

  // A configuration that mounts nothing would leave every path unresolved.
  const std::string empty = Configuration("echo no drives\n");
  EXPECT_NE(SetupMessage([&] { MakeDriveMap(Settings(empty, std::nullopt)); }).find("no mount line"),
            std::string::npos);
}

TEST_F(DriveSource, BothSetMustAgreeOnEveryLetterThatIsUsed) {
  const std::string conf = Configuration("mount c " + tree.Host("bbs") + "\nmount d " + tree.Host("cd") + "\n");
  const DriveMap agreed = MakeDriveMap(Settings(conf, "C=" + tree.Host("bbs") + ";D=" + tree.Host("cd")));
  EXPECT_TRUE(agreed.conflicts().empty());
  EXPECT_EQ(agreed.Find('D')->host_root, tree.Host("cd"));

  // One directory too deep in QUARNELL_DRIVES, and D: left out of it.
  const DriveMap differing = MakeDriveMap(Settings(conf, "C=" + tree.Host("bbs/gfiles")));
  const std::string message = SetupMessage([&] { differing.Find('c'); });
  EXPECT_NE(message.find("drive C:"), std::string::npos) << message;
  EXPECT_NE(message.find(tree.Host("bbs") + " (" + conf + " line 2)"), std::string::npos) << message;
  EXPECT_NE(message.find(tree.Host("bbs/gfiles") + " (QUARNELL_DRIVES="), std::string::npos) << message;
  EXPECT_NE(SetupMessage([&] { differing.Find('D'); }).find("QUARNELL_DRIVES gives no entry"), std::string::npos);
  EXPECT_EQ(differing.Find('E'), nullptr);

  // Only a letter in use stops a run: a current directory under either root.
  UseDriveSettings(Settings(conf, "C=" + tree.Host("bbs/gfiles")));
  tree.Enter("bbs/gfiles");
  EXPECT_NE(SetupMessage([] { CurrentDosDirectory(); }).find("differs between the two drive maps"),
            std::string::npos);
}

TEST_F(DriveSource, AFailedLookupNamesTheHostPathAndTheMountItCameFrom) {
  const std::string conf = Configuration("mount c " + tree.Host("bbs") + "\n");
  UseDriveSettings(Settings(conf, std::nullopt));
  struct Case {
    const char* path;
    int code;
    std::string note;
  };
  const std::string from = " (C: is " + tree.Host("bbs") + ", from " + conf + " line 2)";
  const Case cases[] = {
      {"C:\\GFILES\\USER.LST", kFileNotFound, "the host path looked for is " + tree.Host("bbs/gfiles/USER.LST") + from},
      {"C:\\BBS\\TRAP\\S1OP.LOG", kPathNotFound, "the host path looked for is " + tree.Host("bbs/BBS/TRAP/S1OP.LOG") + from},
      {"D:\\X.DAT", kPathNotFound, "drive D: is not in the drive map (QUARNELL_DOSBOX_CONF=" + conf + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      HostPath(c.path, Lookup::kExisting, "open");
      ADD_FAILURE() << "found";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.place(), std::string("open ") + c.path);  // the runtime error line as before
      EXPECT_EQ(error.note(), c.note);
    }
  }
}

TEST_F(DriveSource, ADriveMountedReadOnlyTakesNoChangeButReads) {
  tree.WriteFile("cd/FILE.TXT", "text");
  const std::string conf =
      Configuration("mount c " + tree.Host("bbs") + "\nmount d " + tree.Host("cd") + " -t cdrom\n");
  UseDriveSettings(Settings(conf, std::nullopt));
  EXPECT_EQ(DosFile::Open("D:\\FILE.TXT", OpenMode::kRead).Size(), 4);
  EXPECT_TRUE(RefusesWriting("D:\\FILE.TXT"));
  const std::function<void()> changes[] = {
      [] { DosFile::Open("D:\\FILE.TXT", OpenMode::kReadWrite); },
      [] { DosFile::Create("D:\\NEW.TXT"); },
      [] { EraseFile("D:\\FILE.TXT"); },
      [] { MakeDirectory("D:\\NEW"); },
      [] { ReplacementFile replacement("D:\\FILE.TXT"); },
  };
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "changed";
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), kAccessDenied);
      EXPECT_NE(error.note().find("drive D: is mounted read-only by the emulator (" + conf + " line 3)"),
                std::string::npos)
          << error.note();
    }
  }
  EXPECT_EQ(tree.Listing("cd"), "FILE.TXT");
  EXPECT_EQ(tree.ReadFile("cd/FILE.TXT"), "text");
}

}  // namespace
}  // namespace qp
