#include "platform/hostfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/hostcalls.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qp {
namespace {

// Every call of a replacement, failed in turn: the old file stays whole
// under its name, nothing is left beside it, and the failure is reported.
TEST(HostFile, EveryFailedCallKeepsTheOldFileAndLeavesNoTemporary) {
  qt::ScratchTree tree;
  tree.WriteFile("index.html", "old");
  const std::string page = tree.Host("index.html");
  seam::SetPlan({});
  seam::detail::RecordCallNames();
  ReplaceHostFile(page, "counting", "the page");
  const long calls = seam::CallCount();
  const long rename = seam::detail::CallsNamed("rename").at(0);
  ASSERT_EQ(seam::detail::CallsNamed("close").back(), calls);  // the directory's, last
  tree.WriteFile("index.html", "old");
  for (long n = 1; n <= calls; ++n) {
    seam::SetPlan({.fail_at = n, .error_number = EIO});
    if (n < calls) {
      EXPECT_THROW(ReplaceHostFile(page, "new", "the page"), HostFileError) << "call " << n;
    } else {
      ReplaceHostFile(page, "new", "the page");  // a directory that does not close has lost nothing
    }
    seam::Reset();
    // After the rename only the directory's flush can fail: the new file
    // stands, and the failure is still reported.
    EXPECT_EQ(tree.ReadFile("index.html"), n > rename ? "new" : "old") << "call " << n;
    EXPECT_EQ(tree.Listing(), "index.html") << "call " << n;
    tree.WriteFile("index.html", "old");
  }
}

// A file system that cannot flush a directory answers EINVAL: both kinds of
// replacement take that as done, and any other failure of the flush as one.
int DirectoryFlushAnswers = 0;
int FlushUnlessDirectory(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = DirectoryFlushAnswers;
    return -1;
  }
  return ::fsync(fd);
}

TEST(HostFile, ADirectoryThatCannotBeFlushedIsNoFailureAndAFailingFlushIsOne) {
  qt::ScratchTree tree;
  tree.WriteFile("index.html", "old");
  tree.WriteFile("STATUS.DAT", "old");
  tree.Enter("");
  seam::ReplaceCall("fsync", FlushUnlessDirectory);
  auto replace_board_file = [] {
    ReplacementFile replacement("STATUS.DAT");
    replacement.file().Write("new");
    replacement.Commit();
  };
  DirectoryFlushAnswers = EINVAL;
  ReplaceHostFile(tree.Host("index.html"), "new", "the page");
  replace_board_file();
  SyncDirectoryOf("STATUS.DAT");
  EXPECT_EQ(tree.ReadFile("index.html"), "new");
  EXPECT_EQ(tree.ReadFile("STATUS.DAT"), "new");

  DirectoryFlushAnswers = EIO;
  EXPECT_THROW(ReplaceHostFile(tree.Host("index.html"), "newer", "the page"), HostFileError);
  try {
    replace_board_file();
    ADD_FAILURE() << "replaced";
  } catch (const DosError& error) {
    EXPECT_EQ(error.place(), "flush C:\\STATUS.DAT");
  }
  EXPECT_EQ(tree.Listing(), "STATUS.DAT index.html");
  seam::Reset();
}

TEST(HostFile, AFailureNamesTheStepAndThePath) {
  qt::ScratchTree tree;
  try {
    ReplaceHostFile(tree.Host("missing/x.html"), "new", "the page");
    ADD_FAILURE() << "replaced";
  } catch (const HostFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot create a temporary file in " + tree.Host("missing") + ": No such file or directory");
  }
}

// The page replaces a file, a link (not what it points to) or nothing; a
// device, a named pipe or a directory at its path is refused and stays.
TEST(HostFile, OnlyAFileALinkToOneOrANewNameIsReplaced) {
  qt::ScratchTree tree;
  tree.WriteFile("target.html", "target");
  struct Case {
    const char* what;
    std::function<bool(const std::string& path)> plant;  // false: cannot be made here (not root)
    const char* refusal;                                 // nullptr: replaced
  } cases[] = {
      {"nothing", [](const std::string&) { return true; }, nullptr},
      {"a file", [](const std::string& path) { return std::ofstream(path) << "old" ? true : false; }, nullptr},
      {"a link to a file",
       [&](const std::string& path) { return ::symlink(tree.Host("target.html").c_str(), path.c_str()) == 0; },
       nullptr},
      {"a dangling link", [&](const std::string& path) { return ::symlink(tree.Host("none").c_str(), path.c_str()) == 0; },
       nullptr},
      {"a named pipe", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }, "a named pipe"},
      {"a device", [](const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "a device"},
      {"a directory", [](const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }, "a directory"},
      {"a link to a named pipe",
       [&](const std::string& path) {
         return ::mkfifo(tree.Host("pipe").c_str(), 0666) == 0 && ::symlink(tree.Host("pipe").c_str(), path.c_str()) == 0;
       },
       "a link to a named pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = tree.Host("index.html");
    if (!c.plant(page)) {
      EXPECT_NE(::geteuid(), 0u) << "root plants " << c.what;
      continue;
    }
    struct stat before {};
    ::lstat(page.c_str(), &before);
    if (c.refusal == nullptr) {
      ReplaceHostFile(page, "new", "the page");
      struct stat after {};
      ASSERT_EQ(::lstat(page.c_str(), &after), 0);
      EXPECT_TRUE(S_ISREG(after.st_mode));
      EXPECT_EQ(tree.ReadFile("index.html"), "new");
      EXPECT_EQ(tree.ReadFile("target.html"), "target");
    } else {
      try {
        ReplaceHostFile(page, "new", "the page");
        ADD_FAILURE() << "replaced";
      } catch (const HostFileError& error) {
        EXPECT_EQ(std::string(error.what()), page + " is " + c.refusal +
                                                 ", not a file: give a file name (an existing page, a link to one, "
                                                 "or a new name)");
      }
      struct stat after {};
      ASSERT_EQ(::lstat(page.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
    std::filesystem::remove_all(page);
    std::filesystem::remove(tree.Host("pipe"));
    EXPECT_EQ(tree.Listing(), "target.html");
  }
}

}  // namespace
}  // namespace qp
