#include "common/reportprogram.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

namespace qc {
namespace {

class NoBoard : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TEST(ReadOrRefuse, TheFailuresThatLeaveNothingToReportAreOneLine) {
  struct Case {
    std::function<int()> read;
    const char* line;
  } cases[] = {
      {[]() -> int { throw qp::SetupError("QUARNELL_DRIVES: bad entry"); }, "x: cannot read: QUARNELL_DRIVES: bad entry\n"},
      {[]() -> int { throw NoBoard("no status.dat here"); }, "x: cannot read: no status.dat here\n"},
      {[]() -> int { throw qp::DosError(5, "read USER.LST"); }, "x: cannot read: Runtime error 5 at read USER.LST\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(ReadOrRefuse<NoBoard>(c.read, err, "x: cannot read: "), std::nullopt);
    EXPECT_EQ(err.str(), c.line);
  }
  std::ostringstream err;
  EXPECT_EQ(ReadOrRefuse<NoBoard>([] { return 7; }, err, "x: "), 7);
  EXPECT_THROW(ReadOrRefuse<NoBoard>([]() -> int { throw std::logic_error("bug"); }, err, "x: "), std::logic_error)
      << "any other failure goes on to main";
  EXPECT_EQ(err.str(), "");
}

TEST(WriteWhole, AStreamThatCannotTakeTheTextIsNoReport) {
  std::ostringstream good;
  int error = -1;
  EXPECT_TRUE(WriteWhole(good, "report\n", error));
  EXPECT_EQ(good.str(), "report\n");
  std::ostream closed(nullptr);  // no buffer: every write fails
  EXPECT_FALSE(WriteWhole(closed, "report\n", error));
}

}  // namespace
}  // namespace qc
