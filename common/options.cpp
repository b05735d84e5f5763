#include "common/options.h"

#include <algorithm>
#include <utility>

namespace qc {
namespace {

// A row's left column taken apart: its names and whether it takes a value.
struct Spelling {
  std::vector<std::string_view> names;  // empty: an operand's row
  bool takes_value = false;
};

Spelling SpellingOf(std::string_view shown) {
  Spelling spelling;
  size_t at = 0;
  while (at < shown.size()) {
    size_t end = shown.find(' ', at);
    if (end == std::string_view::npos) end = shown.size();
    std::string_view word = shown.substr(at, end - at);
    if (!word.empty() && word.back() == ',') word.remove_suffix(1);
    if (!word.empty()) {
      if (word[0] == '-') {
        spelling.names.push_back(word);
      } else if (!spelling.names.empty()) {
        spelling.takes_value = true;
      }
    }
    at = end + 1;
  }
  return spelling;
}

struct Match {
  const Spelling* option = nullptr;
  std::optional<std::string> attached;  // "--name=value": the value
};

Match Find(const std::vector<Spelling>& options, const std::string& arg) {
  const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
  for (const Spelling& option : options) {
    for (std::string_view name : option.names) {
      if (arg == name) return Match{&option, std::nullopt};
      if (option.takes_value && equals != std::string::npos && std::string_view(arg).substr(0, equals) == name) {
        return Match{&option, arg.substr(equals + 1)};
      }
    }
  }
  return Match{};
}

}  // namespace

bool CommandLine::Given(std::string_view name) const { return given_.find(name) != given_.end(); }

std::optional<std::string> CommandLine::Value(std::string_view name) const {
  const auto found = given_.find(name);
  if (found == given_.end()) return std::nullopt;
  return found->second;
}

CommandLine ReadCommandLine(const OptionTable& table, const std::vector<std::string>& args) {
  std::vector<Spelling> options;
  for (const OptionRow& row : table.rows) {
    Spelling spelling = SpellingOf(row.shown);
    if (!spelling.names.empty()) options.push_back(std::move(spelling));
  }
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      if (table.operands) {
        line.operands.push_back(arg);
        continue;
      }
      line.error = CommandLine::Error::kUnknown;
      line.wrong = arg;
      return line;
    }
    Match match = Find(options, arg);
    if (match.option == nullptr) {
      line.error = CommandLine::Error::kUnknown;
      line.wrong = arg;
      return line;
    }
    std::string value;
    if (match.option->takes_value) {
      if (match.attached) {
        value = *match.attached;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      // An empty value names nothing: no file, no number.
      if (value.empty()) {
        line.error = CommandLine::Error::kNoValue;
        line.wrong = std::string(match.option->names.back());
        return line;
      }
    }
    for (std::string_view name : match.option->names) line.given_.insert_or_assign(std::string(name), value);
  }
  return line;
}

std::string OptionHelp(const OptionTable& table) {
  std::string text;
  const std::string indent(2 + table.column, ' ');
  for (const OptionRow& row : table.rows) {
    std::string left(row.shown);
    left.resize(std::max(table.column, left.size() + 1), ' ');
    text += "  " + left;
    std::string_view help = row.help;
    for (size_t end; (end = help.find('\n')) != std::string_view::npos; help.remove_prefix(end + 1)) {
      text += std::string(help.substr(0, end)) + "\n" + indent;
    }
    text += std::string(help) + "\n";
  }
  return text;
}

std::string RefusalOf(const CommandLine& line) {
  switch (line.error) {
    case CommandLine::Error::kNone:
      break;
    case CommandLine::Error::kUnknown:
      return std::string(line.wrong.starts_with('-') ? "unknown option" : "unknown argument") + " \"" + line.wrong +
             "\"";
    case CommandLine::Error::kNoValue:
      return line.wrong + " needs a value";
  }
  return {};
}

}  // namespace qc
