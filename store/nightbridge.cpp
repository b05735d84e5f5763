#include "store/nightbridge.h"

#include <algorithm>
#include <charconv>

namespace qs {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const size_t start = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// A word as a log line may show it: printable ASCII, at most 12 characters.
std::string Shown(std::string_view word) {
  std::string shown;
  for (char c : word.substr(0, 12)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (word.size() > 12) shown += "...";
  return shown;
}

}  // namespace

std::optional<BridgeName> ReadBridgeName(std::string_view host_name) {
  std::string upper;
  for (char c : host_name) upper += Upper(c);
  if (upper.size() < 10 || upper.size() > 12 || !upper.starts_with("NIGHT")) return std::nullopt;
  const std::string_view extension = std::string_view(upper).substr(upper.size() - 4);
  const bool request = extension == kRequestExtension;
  if (!request && extension != kAnswerExtension) return std::nullopt;
  BridgeName name;
  name.stem = upper.substr(0, upper.size() - 4);
  name.request = request;
  for (size_t i = 5; i < name.stem.size(); ++i) {
    if (!IsAlnum(name.stem[i])) return std::nullopt;
  }
  if (name.stem.size() == 6 && name.stem[5] >= '1' && name.stem[5] <= '9') name.node = name.stem[5];
  return name;
}

std::optional<NightRequest> ReadRequestText(std::string_view bytes, char named_node, std::string& refusal) {
  refusal.clear();
  if (bytes.size() > kRequestMaxBytes) {
    refusal = "it is larger than " + std::to_string(kRequestMaxBytes) + " bytes";
    return std::nullopt;
  }
  // DOS may end a text file with Ctrl-Z.
  if (!bytes.empty() && bytes.back() == '\x1a') bytes.remove_suffix(1);
  if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c < ' ' && !IsBlank(c)) || c > '~'; })) {
    refusal = "it holds bytes that are no text";
    return std::nullopt;
  }
  const std::vector<std::string_view> words = Words(bytes);
  if (words.empty()) {
    refusal = "it is empty";
    return std::nullopt;
  }
  if (words[0].size() != 1 || words[0][0] < '1' || words[0][0] > '9') {
    refusal = "\"" + Shown(words[0]) + "\" is no node from 1 to 9";
    return std::nullopt;
  }
  if (named_node == 0) {
    refusal = "its name names no node from 1 to 9";
    return std::nullopt;
  }
  if (words[0][0] != named_node) {
    refusal = "it asks for node " + std::string(1, words[0][0]) + " but is node " + std::string(1, named_node) +
              "'s file";
    return std::nullopt;
  }
  NightRequest request;
  request.node = named_node;
  if (words.size() >= 2) {
    if (words[1].size() != 1 || Upper(words[1][0]) != 'P') {
      refusal = "\"" + Shown(words[1]) + "\" is not the packing switch P";
      return std::nullopt;
    }
    request.pack = true;
  }
  if (words.size() > 2) {
    refusal = "it holds more than a node and the switch P";
    return std::nullopt;
  }
  return request;
}

std::vector<NodeRecord> ReadServeState(std::string_view text) {
  std::vector<NodeRecord> nodes;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // "N ASKED MM/DD/YY HH:MM ANSWER"
    if (line.size() < 4 || line[0] < '1' || line[0] > '9' || line[1] != ' ') continue;
    NodeRecord record;
    record.node = line[0];
    line.remove_prefix(2);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const auto [end_of_number, error] = std::from_chars(line.data(), line.data() + blank, record.asked_at);
    if (error != std::errc() || end_of_number != line.data() + blank) continue;
    line.remove_prefix(blank + 1);
    if (line.starts_with("- ")) {
      record.answered_at = "-";
      line.remove_prefix(2);
    } else if (line.size() >= 15 && line[14] == ' ') {
      record.answered_at = std::string(line.substr(0, 14));
      line.remove_prefix(15);
    } else {
      continue;
    }
    record.answer = std::string(line);
    if (std::any_of(nodes.begin(), nodes.end(), [&](const NodeRecord& n) { return n.node == record.node; })) continue;
    nodes.push_back(std::move(record));
  }
  std::sort(nodes.begin(), nodes.end(), [](const NodeRecord& a, const NodeRecord& b) { return a.node < b.node; });
  return nodes;
}

std::string WriteServeState(const std::vector<NodeRecord>& nodes) {
  std::string text;
  for (const NodeRecord& record : nodes) {
    std::string answered = record.answered_at.size() == 14 ? record.answered_at : "-";
    std::string answer;
    for (char c : record.answer) answer += c >= ' ' && c <= '~' ? c : '?';
    text += std::string(1, record.node) + " " + std::to_string(record.asked_at) + " " + answered + " " + answer +
            "\r\n";
  }
  return text;
}

}  // namespace qs
