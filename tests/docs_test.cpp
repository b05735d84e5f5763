// The four programs' documents agree with each other and with the programs:
// the options that --help lists are the ones the manual page describes
// under its options, every option that README.md gives a program is one of
// them, the options that go with a night are the same in README.md and
// duskwork(1), each manual page describes under ENVIRONMENT every variable
// the program reads and names no other, and every crontab line shown sets
// the drive map and PATH and runs the night with --quiet.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/sourcefiles.h"

namespace {

using qt::SourceFile;
using qt::Lines;

using Names = std::set<std::string>;

struct Program {
  const char* name;
  const char* options_section;  // the manual page's ".SH" or ".SS" line that holds the options
  Names environment;            // the variables the program reads
};

const Names kDriveMap = {"QUARNELL_DOSBOX_CONF", "QUARNELL_DRIVES"};

Names With(Names names, const Names& more) {
  names.insert(more.begin(), more.end());
  return names;
}

const Program kPrograms[] = {
    {"duskwork", ".SS Options", With(kDriveMap, {"NO_COLOR", "TERM", "TZ"})},
    {"quarnell-install", ".SH OPTIONS",
     With(kDriveMap, {"QUARNELL_SYSTEM_PASSWORD1", "QUARNELL_SYSTEM_PASSWORD3", "QUARNELL_SYSOP_PASSWORD", "TERM"})},
    {"quarnell-check", ".SH OPTIONS", With(kDriveMap, {"NO_COLOR", "TERM"})},
    {"quarnell-stats", ".SH OPTIONS", With(kDriveMap, {"NO_COLOR", "TERM", "TZ"})},
};

std::string HelpText(const std::string& program) {
  qt::RunOptions options;
  options.args = {"--help"};
  const qt::RunResult help = qt::RunProgram(qt::ProgramPath(program), options);
  EXPECT_EQ(help.exit_code, 0) << program;
  return help.out;
}

// A roff line as text: "\-" is "-", font changes and quotes go.
std::string Plain(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ ?)"), "");
  return std::regex_replace(line, std::regex("\""), "");
}

// Every option spelled in a text: "-q", "--keep", never "read-only".
Names OptionsIn(const std::string& text) {
  Names options;
  static const std::regex option(R"((^|[\s,|\[(`])(--?[a-z][a-z-]*))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    options.insert((*it)[2]);
  }
  return options;
}

// The options of the program's --help: the left column of its option table.
Names HelpOptions(const std::string& program) {
  Names options;
  for (const std::string& line : Lines(HelpText(program))) {
    if (line.rfind("  -", 0) != 0) continue;
    const Names found = OptionsIn(line.substr(0, line.find("  ", 2)));
    options.insert(found.begin(), found.end());
  }
  return options;
}

// Long names for short ones, from the help's "-q, --quiet" rows.
std::map<std::string, std::string> LongNames(const std::string& program) {
  std::map<std::string, std::string> names;
  static const std::regex pair(R"(^  (-[a-z]), (--[a-z-]+))");
  for (const std::string& line : Lines(HelpText(program))) {
    std::smatch match;
    if (std::regex_search(line, match, pair)) names[match[1]] = match[2];
  }
  return names;
}

Names Canonical(const Names& options, const std::map<std::string, std::string>& long_names) {
  Names canonical;
  for (const std::string& option : options) {
    const auto found = long_names.find(option);
    canonical.insert(found == long_names.end() ? option : found->second);
  }
  return canonical;
}

// The lines of a manual page's section, from its heading to the next one.
std::vector<std::string> Section(const std::string& page, const std::string& heading) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : Lines(page)) {
    if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0) {
      if (inside) break;
      inside = line == heading;
      continue;
    }
    if (inside) section.push_back(line);
  }
  EXPECT_FALSE(section.empty()) << "no section " << heading;
  return section;
}

// The tags of a section's list (the line after each .TP), outside the
// nested lists (.RS to .RE).
std::vector<std::string> Tags(const std::vector<std::string>& section) {
  std::vector<std::string> tags;
  int depth = 0;
  for (size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i].rfind(".RS", 0) == 0) ++depth;
    if (section[i].rfind(".RE", 0) == 0) --depth;
    if (depth == 0 && section[i].rfind(".TP", 0) == 0) tags.push_back(Plain(section[i + 1]));
  }
  return tags;
}

// What README.md gives each program: the options after its name on a
// command line (in a code block or a code span), and the option spans of
// the sections whose heading names the program.
std::map<std::string, Names> ReadmeOptions() {
  std::map<std::string, Names> given;
  std::string section_program;
  for (const std::string& line : Lines(SourceFile("README.md"))) {
    if (line.rfind("## ", 0) == 0) {
      section_program.clear();
      for (const Program& program : kPrograms) {
        if (line.find(std::string("`") + program.name + "`") != std::string::npos) section_program = program.name;
      }
    }
    for (const Program& program : kPrograms) {
      const std::regex command(std::string(R"((^|[\s`;&{(]))") + program.name + R"(( [^;&|>`)}]*))");
      for (auto it = std::sregex_iterator(line.begin(), line.end(), command); it != std::sregex_iterator(); ++it) {
        const Names found = OptionsIn((*it)[2]);
        given[program.name].insert(found.begin(), found.end());
      }
    }
    if (section_program.empty() || line.rfind("```", 0) == 0) continue;
    static const std::regex span(R"(`(--?[a-z][a-z-]*)[ =`])");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), span); it != std::sregex_iterator(); ++it) {
      given[section_program].insert((*it)[1]);
    }
  }
  return given;
}

TEST(Docs, HelpManualPageAndReadmeNameTheSameOptions) {
  const std::map<std::string, Names> readme = ReadmeOptions();
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const Names help = HelpOptions(program.name);
    ASSERT_FALSE(help.empty());
    const std::string page = SourceFile(std::string("man/") + program.name + ".1");
    Names manual;
    for (const std::string& tag : Tags(Section(page, program.options_section))) {
      const Names found = OptionsIn(tag);
      manual.insert(found.begin(), found.end());
    }
    EXPECT_EQ(manual, help) << "the manual page's options against --help";
    const auto given = readme.find(program.name);
    if (given == readme.end()) continue;
    for (const std::string& option : given->second) {
      EXPECT_TRUE(help.count(option)) << "README.md gives " << program.name << " " << option << ", which --help lacks";
    }
  }
}

// The options that go with a night, not with an answer from the command
// line alone: duskwork(1) lists them, and so does README.md.
TEST(Docs, TheOptionsThatGoWithANightAreTheSameEverywhere) {
  const auto long_names = LongNames("duskwork");
  std::string manual_sentence;
  for (const std::string& line : Section(SourceFile("man/duskwork.1"), ".SS Options")) {
    manual_sentence += " " + Plain(line);
  }
  const auto end = manual_sentence.find("never makes a run");
  ASSERT_NE(end, std::string::npos);
  const auto start = manual_sentence.rfind("an option other than", end);
  ASSERT_NE(start, std::string::npos);
  const Names manual = Canonical(OptionsIn(manual_sentence.substr(start, end - start)), long_names);

  std::string readme = SourceFile("README.md");
  readme = std::regex_replace(readme, std::regex("\n"), " ");
  const auto go = readme.find("go with a run");
  ASSERT_NE(go, std::string::npos);
  const auto begin = readme.rfind(". ", go) + 2;
  const Names given = Canonical(OptionsIn(readme.substr(begin, go - begin)), long_names);
  EXPECT_EQ(given, manual);
  EXPECT_TRUE(manual.count("--quiet")) << "a quiet run is a night too";
}

TEST(Docs, EachManualPageDescribesTheVariablesItsProgramReads) {
  static const std::regex variable(R"(\b(QUARNELL_[A-Z0-9_]+|NO_COLOR|TERM|TZ)\b)");
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string page = SourceFile(std::string("man/") + program.name + ".1");
    Names described;
    for (const std::string& tag : Tags(Section(page, ".SH ENVIRONMENT"))) described.insert(tag);
    EXPECT_EQ(described, program.environment);
    // A variable named anywhere in the page or in --help is described.
    const std::string named_text = page + HelpText(program.name);
    Names named;
    for (auto it = std::sregex_iterator(named_text.begin(), named_text.end(), variable); it != std::sregex_iterator();
         ++it) {
      named.insert((*it)[1]);
    }
    for (const std::string& name : named) {
      EXPECT_TRUE(described.count(name)) << name << " is named but not under ENVIRONMENT";
    }
  }
}

// Cron has its own PATH, without /usr/local/bin, no drive map, and mails
// whatever a line prints: every crontab line shown sets both and runs the
// nights with --quiet.
TEST(Docs, EveryCrontabLineShownSetsPathAndTheDriveMapAndRunsQuietly) {
  static const std::regex schedule(R"(^#?[0-9*,/-]+ [0-9*,/-]+ [0-9*,/-]+ [0-9*,/-]+ [0-9*,/-]+ )");
  int lines = 0;
  for (const char* file : {"README.md", "dist/crontab.example", "man/duskwork.1", "man/quarnell-check.1",
                           "man/quarnell-stats.1", "man/quarnell-install.1"}) {
    const std::vector<std::string> text = Lines(SourceFile(file));
    for (size_t i = 0; i < text.size(); ++i) {
      const std::string line = Plain(text[i]);
      if (!std::regex_search(line, schedule)) continue;
      SCOPED_TRACE(std::string(file) + " line " + std::to_string(i + 1));
      ++lines;
      std::string before;
      for (size_t j = i >= 6 ? i - 6 : 0; j < i; ++j) before += Plain(text[j]) + "\n";
      EXPECT_NE(before.find("PATH=/usr/local/bin:"), std::string::npos);
      EXPECT_TRUE(before.find("QUARNELL_DOSBOX_CONF=") != std::string::npos ||
                  line.find("QUARNELL_DOSBOX_CONF=") != std::string::npos ||
                  line.find("QUARNELL_DRIVES=") != std::string::npos);
      const Names options = OptionsIn(line.substr(line.find("duskwork")));
      EXPECT_TRUE(options.count("--quiet") || options.count("-q")) << line;
      EXPECT_EQ(std::regex_replace(line, std::regex("duskwork --quiet|duskwork -q"), "").find("duskwork "),
                std::string::npos)
          << "a night without --quiet: " << line;
    }
  }
  EXPECT_GE(lines, 4);
}

}  // namespace
