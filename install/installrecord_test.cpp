#include "install/installrecord.h"

#include <gtest/gtest.h>

#include <string>

#include "install/rollback.h"
#include "tests/support/scratchdrive.h"

namespace qi {
namespace {

class Record : public qt::ScratchDrive {};

// What a run writes is what the next run reads: the listing with its odd
// host names, each directory made with its identity, the stages.
TEST_F(Record, WhatARunWritesTheNextRunReads) {
  Put("BBS/conf.dat", "shipped");
  Put("BBS/a b%.txt", "a host name with a blank and a percent sign");
  qp::Console console;
  InstallContext context{console, "C:\\BBS", {}, {}, {}, {}, {}, false};
  NoteStartDirectory(context.trail);
  BeginInstallRecord(context);
  RecordMaking(context, "C:\\BBS\\GFILES");
  RecordMade(context, {"C:\\BBS\\GFILES", true, true, 7, 1234});
  RecordMaking(context, "C:\\BBS\\MSGS");
  RecordNotMade(context, "C:\\BBS\\MSGS");
  RecordMaking(context, "C:\\BBS\\MENUS");
  RecordStage(context, "data");
  context.record.Close();

  const std::optional<RecordedInstall> read = ReadInstallRecord();
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->readable) << read->why;
  EXPECT_FALSE(read->complete);
  EXPECT_TRUE(read->trail.listed);
  EXPECT_EQ(read->trail.entries_before, context.trail.entries_before);
  ASSERT_EQ(read->trail.files_before.count("CONF.DAT"), 1u);
  EXPECT_EQ(read->trail.files_before.at("CONF.DAT").mode, context.trail.files_before.at("CONF.DAT").mode);
  ASSERT_EQ(read->trail.made_directories.size(), 2u);
  EXPECT_EQ(read->trail.made_directories[0].path, "C:\\BBS\\GFILES");
  EXPECT_TRUE(read->trail.made_directories[0].certain);
  EXPECT_EQ(read->trail.made_directories[0].inode, 1234u);
  EXPECT_EQ(read->trail.made_directories[1].path, "C:\\BBS\\MENUS");
  EXPECT_FALSE(read->trail.made_directories[1].certain) << "about to be made, with no word that it was";

  EraseInstallRecord();
  EXPECT_FALSE(Exists("BBS/INSTALL.JNL"));
  EXPECT_FALSE(ReadInstallRecord());
}

// A crash leaves at most its last line cut short: that step had not begun.
// Anything else that is not what a run writes is no record of ours.
TEST_F(Record, ACutLastLineIsAStepNotBegunAndAnythingElseIsRefused) {
  const std::string head = "QUARNELL INSTALL RECORD 1\nD DLS DLS\nL\n";
  const struct {
    const char* what;
    std::string text;
    bool readable;
    size_t directories;
    bool listed;
  } cases[] = {
      {"empty", "", true, 0, false},
      {"header cut", "QUARNELL INST", true, 0, false},
      {"listing cut", "QUARNELL INSTALL RECORD 1\nF CONF.DAT conf.d", true, 0, false},
      {"a making line cut", head + "M C:\\BBS\\GF", true, 0, true},
      {"a made line cut", head + "M C:\\BBS\\GFILES\nK 7 12", true, 1, true},
      {"another file", "notes of my own\n", false, 0, false},
      {"a made line out of place", head + "K 7 12 C:\\BBS\\GFILES\n", false, 0, false},
      {"a damaged escape", head + "M C:\\BBS\\G%4\n", false, 0, false},
      // A file goes back to the name it had: only a name in the start directory.
      {"a host name with a path", "QUARNELL INSTALL RECORD 1\nF CONF.DAT ../../etc/cron.d/x 644 0 0\nL\n", false, 0, false},
      {"a host name above", "QUARNELL INSTALL RECORD 1\nD UP ..\nL\n", false, 0, false},
      {"a DOS name with a path", "QUARNELL INSTALL RECORD 1\nF ..\\CONF.DAT conf.dat 644 0 0\nL\n", false, 0, false},
      {"an escaped slash", "QUARNELL INSTALL RECORD 1\nF CONF.DAT a%2Fb 644 0 0\nL\n", false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("BBS/INSTALL.JNL", c.text);
    const std::optional<RecordedInstall> read = ReadInstallRecord();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->readable, c.readable) << read->why;
    if (!c.readable) continue;
    EXPECT_EQ(read->trail.listed, c.listed);
    EXPECT_EQ(read->trail.made_directories.size(), c.directories);
  }
}

}  // namespace
}  // namespace qi
