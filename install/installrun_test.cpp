#include "install/installrun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/doserror.h"
#include "platform/seam.h"
#include "store/fileareas.h"
#include "tests/support/scratchdrive.h"

namespace qi {
namespace {

namespace fs = std::filesystem;

class InstallRun : public qt::ScratchDrive {
 protected:
  int Run(qp::Console& console) {
    InstallContext context{console, "C:\\BBS", {}, {}, {}, {}, {}, false};
    return RunInstall(context);
  }
  // The attribute of every cell of a text on a row, or 0xFF if it varies.
  static int AttributeOf(const qp::Console& console, int row, int column, size_t length) {
    const uint8_t first = console.CellAt(column, row).attribute;
    for (int c = column; c < column + static_cast<int>(length); ++c) {
      if (console.CellAt(c, row).attribute != first) return 0xFF;
    }
    return first;
  }
};

TEST(DefaultInstallPaths, PlainConcatenationEvenAtARoot) {
  const InstallPaths paths = DefaultInstallPaths("C:\\BBS");
  EXPECT_EQ(paths[kGfiles].str(), "C:\\BBS\\GFILES\\");
  EXPECT_EQ(paths[kQueue].str(), "C:\\BBS\\QUEUE\\");
  EXPECT_EQ(DefaultInstallPaths("C:\\")[kTemp].str(), "C:\\\\TEMP\\");
}

// The longest defaults, \GFILES\ and its like, add eight characters to a
// field of 60; the file area DLS\SYSOP\ adds eleven to a field of 40.
TEST(LongStartDirectory, RefusedOnceADefaultWouldNotFitItsField) {
  EXPECT_EQ(LongestStartDirectory(), 29u);
  for (size_t length : {size_t{3}, size_t{29}, size_t{30}, size_t{52}, size_t{53}, size_t{120}}) {
    const std::string start = "C:\\" + std::string(length - 3, 'A');
    bool fits = true;
    for (const auto& path : DefaultInstallPaths(start)) fits = fits && path.size() <= 60;
    for (int area : {0, 1}) {
      const std::string area_path = qs::BuildDefaultFileArea(area, start).AreaPath.str();
      fits = fits && area_path == start + (area == 0 ? "\\DLS\\SYSOP\\" : "\\DLS\\MISC\\");
    }
    try {
      RefuseLongStartDirectory(start);
      EXPECT_TRUE(fits) << length;
    } catch (const qp::SetupError& error) {
      EXPECT_FALSE(fits) << length;
      EXPECT_EQ(error.exit_code(), 3);
      EXPECT_NE(std::string(error.what()).find("at most 29 characters"), std::string::npos) << error.what();
    }
  }
}

TEST_F(InstallRun, WarningColoursAndDeclineWritesNothing) {
  Put("BBS/status.dat", "earlier");
  qp::Console console("x\rn");  // x is ignored; Enter means No
  EXPECT_EQ(Run(console), 1);
  EXPECT_EQ(console.RowText(3), "WARNING!!  \"STATUS.DAT\" file already exists..");
  EXPECT_EQ(AttributeOf(console, 3, 1, 9), 0x8C);  // blinking light red
  EXPECT_EQ(AttributeOf(console, 3, 10, 36), 0x0E);
  EXPECT_EQ(console.RowText(4), "Quarnell has already been installed!");
  EXPECT_EQ(console.RowText(5), "If you proceed, ALL DATA FILES WILL BE ERASED AND INSTALLED!!!");
  EXPECT_EQ(console.RowText(7), "Proceed? No");
  EXPECT_EQ(AttributeOf(console, 7, 1, 9), 0x04);
  EXPECT_EQ(AttributeOf(console, 7, 10, 3), 0x0B);
  EXPECT_EQ(Get("BBS/status.dat"), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("BBS")), fs::directory_iterator()), 1);
}

TEST_F(InstallRun, ReadOnlyStatusFileCountsAsAbsent) {
  Put("BBS/status.dat", "earlier");
  fs::permissions(Host("BBS/status.dat"), fs::perms::owner_write, fs::perm_options::remove);
  qp::Console console;  // no keys: the run stops at the first question
  EXPECT_THROW(Run(console), qp::SetupError);
  EXPECT_EQ(console.RowText(3).find("WARNING"), std::string::npos);
  EXPECT_EQ(console.RowText(11), "GFILES pathname: C:\\BBS\\GFILES\\");
}

// An I/O error is access denied to DOS, like a read-only file; wherever it
// strikes before the operator answers, the earlier status.dat is either
// warned about or the run stops, and it is never replaced unasked.
TEST_F(InstallRun, FailingCallsNeverReplaceAnEarlierStatusFileUnasked) {
  bool declined_without_failure = false;
  for (long n = 1; !declined_without_failure; ++n) {
    ASSERT_LT(n, 500);
    SCOPED_TRACE("failing call " + std::to_string(n));
    Put("BBS/status.dat", "earlier");
    qp::seam::SetPlan({.fail_at = n, .error_number = EIO});
    qp::Console console(std::string(10, '\r'));  // No, then every default
    int code = -1;
    try {
      code = Run(console);
    } catch (const std::exception&) {
      // The run stops; what matters is status.dat.
    }
    declined_without_failure = qp::seam::CallCount() < n;
    qp::seam::Reset();
    EXPECT_EQ(Get("BBS/status.dat"), "earlier");
    if (code == 1) {
      EXPECT_EQ(console.RowText(7), "Proceed? No");
    }
  }
}

TEST_F(InstallRun, SecondBannerAndTheFirstQuestion) {
  qp::Console console;
  EXPECT_THROW(Run(console), qp::SetupError);  // end of input at the first question
  EXPECT_EQ(AttributeOf(console, 1, 1, 80), 0x1F);  // white on blue, the whole row
  EXPECT_EQ(AttributeOf(console, 2, 1, 80), 0x1F);
  EXPECT_EQ(console.RowText(1).substr(0, 39), std::string(9, ' ') + "Quarnell v4.4c Install Utility");
  EXPECT_EQ(console.RowText(2).find_first_not_of(' '), 14u);  // column 15
  EXPECT_EQ(console.RowText(3), "");
  EXPECT_EQ(console.RowText(4), "You will be prompted for names of directories that will be");
  EXPECT_EQ(AttributeOf(console, 4, 1, 58), 0x0E);
  EXPECT_EQ(console.RowText(8), "GFILES pathname. Directory where the data files and");
  EXPECT_EQ(console.RowText(9), "miscellaneous text files will be located.");
  EXPECT_EQ(AttributeOf(console, 11, 1, 17), 0x09);
  EXPECT_EQ(AttributeOf(console, 11, 18, 60), 0x1F);  // the field, being edited
  EXPECT_EQ(console.CursorColumn(), 18);
  EXPECT_TRUE(fs::is_empty(Host("BBS")));
}

TEST_F(InstallRun, CompleteRunEndsWithTheClosingLines) {
  qp::Console console(std::string(9, '\r'));
  EXPECT_EQ(Run(console), 0);
  int last = qp::kScreenRows;
  while (last > 1 && console.RowText(last).empty()) --last;
  EXPECT_EQ(console.RowText(last - 1), "\xFE Quarnell BBS installed successfully!");
  EXPECT_EQ(console.RowText(last), "\xFE Thanks for trying Quarnell!");
  EXPECT_TRUE(Exists("BBS/status.dat"));
  EXPECT_TRUE(Exists("BBS/GFILES/voting.dat"));
}

}  // namespace
}  // namespace qi
