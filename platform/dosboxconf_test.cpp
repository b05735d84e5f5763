#include "platform/dosboxconf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/doserror.h"
#include "platform/seam.h"
#include "tests/support/mountlines.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

using namespace std::literals;

// The map in the form of qt::kMountLines.
std::string Shown(const ConfiguredMounts& mounts, const std::string& root) {
  std::string text;
  for (const Drive& drive : mounts.drives) {
    std::string where = drive.host_root;
    if (where.rfind(root, 0) == 0) where = "@" + where.substr(root.size());
    if (!text.empty()) text += ";";
    text += std::string(1, drive.letter) + "=" + where + (drive.read_only ? " ro" : "") +
            (drive.nocachedir ? " nocachedir" : "");
  }
  return text;
}

class DosboxConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDir("bbs");
    tree.MakeDir("my bbs");
    tree.MakeDir("cd");
    tree.MakeDir("conf");
    tree.WriteFile("disk.img", "image");
  }
  // Every "$" in the text is the tree's root.
  std::string Placed(std::string text) const {
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + tree.root().size())) {
      text.replace(at, 1, tree.root());
    }
    return text;
  }
  std::string Write(const std::string& name, const std::string& text) const {
    tree.WriteFile(name, Placed(text));
    return tree.Host(name);
  }
  ConfiguredMounts Read(const std::string& files) const { return ReadDosboxConfiguration(files, tree.root()); }

  qt::ScratchTree tree;
};

// Each with LF and with CR LF line ends.
TEST_F(DosboxConfiguration, MountLinesAsTheShellRunsThem) {
  for (const qt::MountLines& c : qt::kMountLines) {
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : ""));
      std::string text = c.text;
      if (crlf) {
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
      }
      const std::string file = Write("conf/board.conf", text);
      EXPECT_EQ(Shown(Read(file), tree.root()), c.map);
    }
  }
}

TEST_F(DosboxConfiguration, FilesAreJoinedInTheirOrder) {
  const std::string first = Write("first.conf", "[autoexec]\nmount c $/bbs\n");
  const std::string last = Write("conf/last.conf", "[autoexec]\nmount c $/cd\nmount d $/cd\n");
  ConfiguredMounts mounts = Read(first + "::" + last + ":");
  EXPECT_EQ(Shown(mounts, tree.root()), "C=@/bbs;D=@/cd");
  EXPECT_EQ(mounts.drives[0].origin, first + " line 2");
  ASSERT_EQ(mounts.ignored.size(), 1u);
  EXPECT_EQ(mounts.ignored[0].letter, 'C');
  EXPECT_EQ(mounts.ignored[0].origin, last + " line 2");
  EXPECT_EQ(mounts.ignored[0].kept, first + " line 2");
  // DOSBox-X's setting for every drive, in any of the files.
  const std::string uncached = Write("uncached.conf", "[dosbox]\nnocachedir = true\n");
  EXPECT_EQ(Shown(Read(first + ":" + uncached), tree.root()), "C=@/bbs nocachedir");
  // Each file starts outside every section: lines above its first header
  // belong to none.
  const std::string headless = Write("headless.conf", "mount d $/cd\n");
  EXPECT_EQ(Shown(Read(first + ":" + headless), tree.root()), "C=@/bbs");
  // An "if" in the first file comes before the mounts of the second.
  const std::string guarded = Write("guarded.conf", "[autoexec]\nif exist x goto skip\n");
  EXPECT_THROW(Read(guarded + ":" + last), SetupError);
}

TEST_F(DosboxConfiguration, WhatCannotBeKnownIsRefusedNamingFileLineAndReason) {
  struct Case {
    std::string_view text;
    int line;
    const char* reason;
  };
  const Case cases[] = {
      {"[ autoexec ]\nmount c $/bbs\n", 1, "section header"},
      {"[dosbox]\n[autoexec\nmount c $/bbs\n", 2, "section header"},
      {"\xEF\xBB\xBF[autoexec]\nmount c $/bbs\n", 1, "byte order mark"},
      {"[autoexec]\nmount c bbs\n", 2, "is relative"},
      {"[autoexec]\n\nmount c ./bbs -t dir\n", 3, "is relative"},
      {"[autoexec]\nmount c ~user/bbs\n", 2, "names another user's home"},
      {"[autoexec]\nmount c $/bbs > c:\\mount.log\n", 2, "a redirection from or to a file in a mount line"},
      {"[autoexec]\nmount c $/bbs <keys.txt\n", 2, "a redirection from or to a file"},
      {"[autoexec]\nmount c $/bbs | more\n", 2, "a pipe (|) in a mount line"},
      {"[autoexec]\nmount c $/bbs\nrem \0\nmount d $/cd\n"sv, 3, "a NUL byte"},
      {"[autoexec]\nmount c $/bbs\n[cpu]\n[autoexec]\nmount d $/cd\0\n"sv, 5, "a NUL byte"},
      {"[autoexec]\nimgmount d $/disk.img -t iso\n", 2, "image mount (imgmount)"},
      {"[autoexec]\nZ:\\IMGMOUNT.COM d $/disk.img\n", 2, "image mount (imgmount)"},
      {"[autoexec]\nmount d $/cd -t iso\n", 2, "type ISO"},
      {"[autoexec]\nmount a $/cd -t floppy\n", 2, "type FLOPPY"},
      {"[autoexec]\nmount c $/bbs -t hdd\n", 2, "type HDD"},
      {"[autoexec]\nmount c $/cd -t overlay\n", 2, "type OVERLAY"},
      {"[autoexec]\nmount c $/disk.img\n", 2, "is a file"},
      {"[autoexec]\nmount c $/gone\n", 2, "names no existing host directory"},
      {"[autoexec]\nmount c ~/gone\n", 2, "names no existing host directory (~ is HOME=$; this run is user "},
      {"[autoexec]\nmount c %BBSDIR%\n", 2, "variable"},
      {"[autoexec]\nmount c $/bbs\nif errorlevel 1 goto other\nmount d $/cd\n", 4, "\"if\" at "},
      {"[autoexec]\ngoto start\n:start\nmount c $/bbs\n", 4, "\"goto\" at "},
      {"[autoexec]\ncall setdrv\nmount c $/bbs\n", 3, "\"call\" at "},
      {"[autoexec]\nmount c $/bbs\nif exist c:\\cd\\nul mount d $/cd\n", 3, "a mount inside \"if\""},
      {"[autoexec]\nsetdrv.bat\nmount c $/bbs\n", 3, "\"setdrv.bat\" at "},
      {"[autoexec]\nmount c $/my bbs\n", 2, "follows the host path"},
      {"[autoexec]\nmount c \"$/bbs\n", 2, "quote is not closed"},
      {"[autoexec]\nmount c $/bbs -t\n", 2, "has no value"},
      {"[autoexec]\nmount c $/bbs -z\n", 2, "-z is not one"},
      {"[autoexec]\nmount cd $/bbs\n", 2, "not a drive letter"},
      {"[autoexec]\nmount d\f$/bbs\n", 2, "not a drive letter"},
      {"[autoexec]\nmount d $/cd -t CDROM\n", 2, "only as -t cdrom"},
      {"[autoexec]\n\\MOUNT c $/bbs\n", 2, "\"\\MOUNT\" runs the emulator's mount only while Z:\\ is"},
      {"[autoexec]\n.\\mount c $/bbs\n", 2, "write mount"},
      {"[autoexec]\nmount c ../bbs -pr\n", 2, "write the absolute host path without -pr"},
      {"[autoexec]\nmount c $/bbs -pr\n", 2, "-pr: DOSBox 0.74 does not know it"},
      {"[autoexec]\nmount -ro c $/bbs\n", 2, "the option -ro stands before the host path"},
      {"[autoexec]\nmount c -nocachedir $/bbs\n", 2, "the option -nocachedir stands before the host path"},
      {"[autoexec]\nmount c $/my\" \"bbs\n", 2, "a quote inside a word"},
      {"[autoexec]\nmount c \"$/bbs\"x\n", 2, "a word follows a closing quote"},
      {"[autoexec]\nmount c $/bbs\n[mouse]\nmount d $/cd\n", 4, "follows the section header \"[mouse]\" at "},
      {"[autoexec]\n[ cpu]\nmount d $/cd\n", 3, "DOSBox-X ends [autoexec] there"},
      {"[autoexec]\n[]\n[cpu]\n[autoexec]\nmount d $/cd\n[pc98]\n\nmount c $/bbs\n", 8, "\"[pc98]\" at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file = Write("conf/board.conf", std::string(c.text));
    try {
      Read(file);
      ADD_FAILURE() << "accepted";
    } catch (const SetupError& error) {
      const std::string message = error.what();
      EXPECT_EQ(error.exit_code(), 3);
      EXPECT_NE(message.find(file + " line " + std::to_string(c.line) + ": "), std::string::npos) << message;
      EXPECT_NE(message.find(Placed(c.reason)), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// DOSBox 0.74 keeps the [autoexec] lines of all files in one buffer of
// 4096 bytes, its own lines among them, and stops when they do not fit.
TEST_F(DosboxConfiguration, AutoexecLinesBeyondTheEmulatorsBufferAreRefused) {
  const std::string first = Write("first.conf", "[autoexec]\n  mount c $/bbs  \r\n# not kept\n");
  const size_t mount_line = Placed("mount c $/bbs\n").size();
  for (const size_t total : {size_t{4063}, size_t{4064}}) {
    SCOPED_TRACE(total);
    // "rem " and the filler and its line end, then "exit" and its own.
    const std::string last =
        Write("last.conf", "[autoexec]\nrem " + std::string(total - mount_line - 10, 'x') + "\nexit\n");
    if (total == 4063) {
      EXPECT_EQ(Shown(Read(first + ":" + last), tree.root()), "C=@/bbs");
      continue;
    }
    try {
      Read(first + ":" + last);
      ADD_FAILURE() << "accepted";
    } catch (const SetupError& error) {
      EXPECT_NE(std::string(error.what()).find(last + " line 3: the [autoexec] lines come to 4064 bytes"),
                std::string::npos)
          << error.what();
    }
  }
}

TEST_F(DosboxConfiguration, AFileThatCannotBeReadIsNamedWithTheHostsReason) {
  try {
    Read(tree.Host("missing.conf"));
    ADD_FAILURE() << "accepted";
  } catch (const SetupError& error) {
    EXPECT_NE(std::string(error.what()).find(tree.Host("missing.conf") + " cannot be read: No such file"),
              std::string::npos)
        << error.what();
  }
  const std::string file = Write("board.conf", "[autoexec]\nmount c $/bbs\n");
  seam::SetPlan({.fail_at = 3, .error_number = EIO});  // the read after the open and its fstat
  try {
    Read(file);
    ADD_FAILURE() << "accepted";
  } catch (const SetupError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot be read: Input/output error"), std::string::npos)
        << error.what();
  }
  seam::Reset();
}

// A pipe or a device given as the configuration would block the run or fill
// its memory: only a regular file is read.
TEST_F(DosboxConfiguration, OnlyARegularFileIsRead) {
  ASSERT_EQ(::mkfifo(tree.Host("board.fifo").c_str(), 0600), 0);
  for (const std::string& file : {tree.Host("board.fifo"), std::string("/dev/zero"), tree.Host("conf")}) {
    SCOPED_TRACE(file);
    try {
      Read(file);
      ADD_FAILURE() << "accepted";
    } catch (const SetupError& error) {
      EXPECT_EQ(error.exit_code(), 3);
      EXPECT_NE(std::string(error.what()).find(file + " cannot be read: "), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qp
