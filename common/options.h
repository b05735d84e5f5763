#pragma once
// The command lines of the programs: each program has one table of its
// options, which this reader parses and its help shows, so that an option is
// added (or its text changed) in one row.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qc {

// One row of a program's table, as its help shows it. The left column is
// also how the option is spelled: its words that begin with '-' are the
// option's names ("-h, --help"), and a word after them is its value
// ("--html FILE" takes one, given as "--html page.html" or
// "--html=page.html"). A row whose left column names no option describes an
// operand ("nodenumber") and is only shown.
struct OptionRow {
  std::string_view shown;
  std::string_view help;  // a '\n' goes on in the next line, under the first
};

struct OptionTable {
  std::span<const OptionRow> rows;
  size_t column = 0;      // where the help starts, counted from the left column's start
  bool operands = false;  // words without a leading '-' are operands; false: each is refused as unknown
};

// What a command line says, read in order up to the first argument that is
// wrong. Any argument that begins with '-' is an option ("-" and "--" too,
// which no table names), wherever it stands; a value is the next argument
// whatever it begins with.
struct CommandLine {
  enum class Error { kNone, kUnknown, kNoValue };
  Error error = Error::kNone;
  std::string wrong;                  // kUnknown: the argument as given; kNoValue: the option's name
  std::vector<std::string> operands;  // in their order

  // Whether the option with this name (any of its names) was given, and its
  // value (the last one given, "" for an option without a value).
  bool Given(std::string_view name) const;
  std::optional<std::string> Value(std::string_view name) const;

 private:
  friend CommandLine ReadCommandLine(const OptionTable& table, const std::vector<std::string>& args);

// The words of every program for a command line it refuses, after its name:
// unknown option "--bogus" (an argument that begins with '-'), unknown
// argument "p" (a word where the program takes none), --keep needs a value.
// Empty when the line is not refused.
std::string RefusalOf(const CommandLine& line);
  std::map<std::string, std::string, std::less<>> given_;  // under every name of each option given
};

CommandLine ReadCommandLine(const OptionTable& table, const std::vector<std::string>& args);

// The words of every program for a command line it refuses, after its name:
// unknown option "--bogus" (an argument that begins with '-'), unknown
// argument "p" (a word where the program takes none), --keep needs a value.
// Empty when the line is not refused.
std::string RefusalOf(const CommandLine& line);

// The rows as help lines: two blanks, the left column padded to `column`,
// the help; each line ends in '\n'.
std::string OptionHelp(const OptionTable& table);

}  // namespace qc
