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
  // Every number of the layer has words; only a number it never gives has none.
  for (int code : {2, 3, 4, 5, 100, 101, 103, 255}) {
    EXPECT_EQ(DosErrorReason(code).find("DOS error"), std::string::npos) << code;
  }
  EXPECT_EQ(DosErrorReason(6), "DOS error 6");
}

// The two host names of one DOS name are the error's own, whatever its place
// says: a place that merely looks like the words gives none.
TEST(DosError, TwoSpellingsAreAFieldOfTheError) {
  const DosError error = DosError::OfTwoSpellings("open", "C:\\BBS\\STATUS.DAT", {"STATUS.DAT", "status.dat"});
  EXPECT_EQ(error.code(), kAccessDenied);
  EXPECT_EQ(error.place(), "open C:\\BBS\\STATUS.DAT (host names STATUS.DAT and status.dat are one DOS name)");
  EXPECT_EQ(DosErrorReason(error), "access is denied: host names STATUS.DAT and status.dat are one DOS name");
  const DosError lookalike(kAccessDenied, "open C:\\BBS\\X (host names A and B are one DOS name)");
  EXPECT_EQ(DosErrorReason(lookalike), "access is denied");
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
