#include "platform/doserror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace qp {
namespace {

TEST(DosCodeFromErrno, OneMapping) {
  struct Case {
    int error_number;
    int code;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EISDIR, 5},
      {EROFS, 5},  {EEXIST, 5},  {EIO, 5},    {ENOSPC, 101}, {EFBIG, 101}, {EDQUOT, 101}, {EBADF, 103},
  };
  for (const Case& c : cases) EXPECT_EQ(DosCodeFromErrno(c.error_number), c.code) << c.error_number;
}

TEST(DosError, MessageNamesNumberAndPlace) {
  try {
    ThrowDos(2, "open", "C:\\BBS\\STATUS.DAT");
  } catch (const DosError& error) {
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.place(), "open C:\\BBS\\STATUS.DAT");
    EXPECT_STREQ(error.what(), "Runtime error 2 at open C:\\BBS\\STATUS.DAT");
  }
}

TEST(DosError, ReasonsInWords) {
  EXPECT_EQ(DosErrorReason(kFileNotFound), "it is missing");
  EXPECT_EQ(DosErrorReason(kTooManyOpenFiles), "too many files are open");
  EXPECT_EQ(DosErrorReason(kDiskFull), "DOS error 101");  // no words of its own
}

int Succeeds(int argc, char**) { return argc; }
int FailsOnDisk(int, char**) { ThrowDos(101, "write", "C:\\BBS\\ZLOG.DAT"); }
int FailsInSetup(int, char**) { throw SetupError("QUARNELL_DRIVES entry \"X\" has no '='"); }
int FailsInside(int, char**) { throw std::logic_error("broken invariant"); }
int ThrowsSomethingOdd(int, char**) { throw 42; }

TEST(RunGuarded, TurnsFailuresIntoTheDocumentedStop) {
  struct Case {
    int (*body)(int, char**);
    int exit_code;
    const char* out;
    const char* err;
  } cases[] = {
      {Succeeds, 1, "", ""},
      {FailsOnDisk, 101, "Runtime error 101 at write C:\\BBS\\ZLOG.DAT\n", ""},
      {FailsInSetup, 3, "", "QUARNELL_DRIVES entry \"X\" has no '='\n"},
      {FailsInside, 255, "Runtime error 255 at broken invariant\n", ""},
      {ThrowsSomethingOdd, 255, "Runtime error 255 at an unknown failure\n", ""},
  };
  for (const Case& c : cases) {
    char name[] = "duskwork";
    char* argv[] = {name, nullptr};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int exit_code = RunGuarded(c.body, 1, argv);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
}  // namespace qp
