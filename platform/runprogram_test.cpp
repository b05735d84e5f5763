#include "platform/runprogram.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/seam.h"

namespace qp {
namespace {

TEST(RunProgram, RunsTheHostProgramWithBlankSeparatedArgumentsAndNoShell) {
  struct Case {
    const char* program;
    const char* command_line;
    int status;
  } cases[] = {
      {"/bin/true", "", 0},
      {"/bin/false", "", 1},
      {"/usr/bin/test", "a  =  a", 0},
      {"/usr/bin/test", " a = b ", 1},
      {"/usr/bin/test", "$HOME = $HOME;true", 1},  // no shell: compared as written
      {"/nonexistent/program", "", -1},
      {"/bin/sh", "-c kill${IFS}-9${IFS}$$", 128 + 9},
  };
  for (const Case& c : cases) EXPECT_EQ(RunProgram(c.program, c.command_line), c.status) << c.program << " " << c.command_line;
}

TEST(RunProgram, FailedForkIsNotStarted) {
  seam::SetPlan({.fail_at = 2, .error_number = EAGAIN});  // pipe, then fork
  EXPECT_EQ(RunProgram("/bin/true", ""), -1);
  seam::Reset();
}

}  // namespace
}  // namespace qp
