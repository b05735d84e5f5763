#include "common/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qc {
namespace {

constexpr OptionRow kRows[] = {
    {"nodenumber", "the node"},
    {"-q, --quiet", "no screen"},
    {"-k, --keep N", "keep N nights\nof history"},
    {"--version", "the version"},
};
constexpr OptionTable kWithOperands{.rows = kRows, .column = 13, .operands = true};
constexpr OptionTable kNoOperands{.rows = kRows, .column = 13, .operands = false};

TEST(CommandLine, ReadsOptionsValuesAndOperandsInAnyOrder) {
  using E = CommandLine::Error;
  struct Case {
    std::vector<std::string> args;
    const OptionTable* table;
    E error;
    std::string wrong;
    std::vector<std::string> operands;
    std::optional<std::string> keep;
    bool quiet;
  };
  const Case cases[] = {
      {{"--keep", "3", "1", "p"}, &kWithOperands, E::kNone, "", {"1", "p"}, "3", false},
      {{"1", "-k", "3", "-q"}, &kWithOperands, E::kNone, "", {"1"}, "3", true},
      {{"--keep=3", "--quiet", "1"}, &kWithOperands, E::kNone, "", {"1"}, "3", true},
      {{"--keep", "1", "--keep=2"}, &kWithOperands, E::kNone, "", {}, "2", false},  // the last one counts
      // A value is the next argument whatever it looks like.
      {{"--keep", "--quiet"}, &kWithOperands, E::kNone, "", {}, "--quiet", false},
      {{"", "1"}, &kWithOperands, E::kNone, "", {"", "1"}, std::nullopt, false},
      {{"1", "--keep"}, &kWithOperands, E::kNoValue, "--keep", {"1"}, std::nullopt, false},
      {{"--keep="}, &kWithOperands, E::kNoValue, "--keep", {}, std::nullopt, false},
      {{"-k", ""}, &kWithOperands, E::kNoValue, "--keep", {}, std::nullopt, false},
      {{"--quiet=1"}, &kWithOperands, E::kUnknown, "--quiet=1", {}, std::nullopt, false},
      {{"-k=3"}, &kWithOperands, E::kUnknown, "-k=3", {}, std::nullopt, false},
      {{"-"}, &kWithOperands, E::kUnknown, "-", {}, std::nullopt, false},
      {{"--", "1"}, &kWithOperands, E::kUnknown, "--", {}, std::nullopt, false},
      {{"--keeps", "1"}, &kWithOperands, E::kUnknown, "--keeps", {}, std::nullopt, false},
      // Read in order up to the first wrong argument.
      {{"-q", "--bogus", "-x"}, &kWithOperands, E::kUnknown, "--bogus", {}, std::nullopt, true},
      {{"--quiet", "p", "--bogus"}, &kNoOperands, E::kUnknown, "p", {}, std::nullopt, true},
      // An operand's row names no option.
      {{"nodenumber"}, &kNoOperands, E::kUnknown, "nodenumber", {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " '" + arg + "'";
    const CommandLine line = ReadCommandLine(*c.table, c.args);
    EXPECT_EQ(line.error, c.error) << shown;
    EXPECT_EQ(line.wrong, c.wrong) << shown;
    EXPECT_EQ(line.operands, c.operands) << shown;
    EXPECT_EQ(line.Value("--keep"), c.keep) << shown;
    EXPECT_EQ(line.Value("-k"), c.keep) << shown;
    EXPECT_EQ(line.Given("--quiet"), c.quiet) << shown;
    EXPECT_EQ(line.Given("-q"), c.quiet) << shown;
    EXPECT_FALSE(line.Given("--version")) << shown;
  }
}

// Every program refuses in the same words.
TEST(CommandLine, ARefusedLineIsSaidInOneWording) {
  EXPECT_EQ(RefusalOf(ReadCommandLine(kWithOperands, {"1", "--bogus"})), "unknown option \"--bogus\"");
  EXPECT_EQ(RefusalOf(ReadCommandLine(kNoOperands, {"-q", "p"})), "unknown argument \"p\"");
  EXPECT_EQ(RefusalOf(ReadCommandLine(kWithOperands, {"--keep"})), "--keep needs a value");
  EXPECT_EQ(RefusalOf(ReadCommandLine(kWithOperands, {"1"})), "");
}

TEST(CommandLine, HelpShowsEveryRowInItsColumns) {
  EXPECT_EQ(OptionHelp(kWithOperands),
            "  nodenumber   the node\n"
            "  -q, --quiet  no screen\n"
            "  -k, --keep N keep N nights\n"
            "               of history\n"
            "  --version    the version\n");
}

}  // namespace
}  // namespace qc
