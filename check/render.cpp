#include "check/render.h"

#include <string_view>

#include "common/json.h"
#include "platform/colours.h"
#include "platform/cp437.h"

namespace qk {
namespace {

using qc::JsonString;

// Listed on screen for one item; --json carries all of them.
constexpr size_t kFindingsShown = 20;

constexpr std::string_view kRed = "\x1b[1;31m";
constexpr std::string_view kGreen = "\x1b[32m";

std::string Where(const Finding& finding) {
  std::string text = qp::Utf8OfCp437(finding.file);
  if (finding.offset >= 0) text += " at offset " + std::to_string(finding.offset);
  return text;
}

std::string ItemLine(const Item& item) {
  std::string text = qp::Utf8OfCp437(item.name);
  if (!item.summary.empty()) text += ": " + qp::Utf8OfCp437(item.summary);
  return text;
}

void AppendProblems(const Report& report, bool colour, std::string& out) {
  for (const Item& item : report.items) {
    size_t shown = 0;
    for (const Finding& finding : item.findings) {
      if (shown++ == kFindingsShown) break;
      out += qp::Painted("PROBLEM", kRed, colour) + " " + Where(finding) + ": " + qp::Utf8OfCp437(finding.text) + "\n";
    }
    if (item.ProblemCount() > kFindingsShown) {
      out += qp::Painted("PROBLEM", kRed, colour) + " " + qp::Utf8OfCp437(item.name) + ": " +
             std::to_string(item.ProblemCount() - kFindingsShown) + " more problems (--json lists the first " +
             std::to_string(Item::kFindingsKept) + ")\n";
    }
  }
}

void AppendItems(const Report& report, bool colour, std::string& out) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const Item& item : report.items) {
      if (item.healthy() == (pass == 0)) continue;
      out += (item.healthy() ? qp::Painted("ok     ", kGreen, colour) : qp::Painted("PROBLEM", kRed, colour)) + " " +
             ItemLine(item) + "\n";
    }
  }
}

std::string JsonValue(const FactValue& value) {
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  return JsonString(std::get<std::string>(value));
}

std::string JsonFinding(const Finding& finding) {
  return "{\"file\": " + JsonString(finding.file) +
         ", \"offset\": " + (finding.offset >= 0 ? std::to_string(finding.offset) : std::string("null")) +
         ", \"problem\": " + JsonString(finding.text) + "}";
}

std::string JsonItem(const Item& item) {
  std::string out = "    {\"kind\": " + JsonString(item.kind) + ", \"name\": " + JsonString(item.name) +
                    ", \"healthy\": " + (item.healthy() ? "true" : "false") +
                    ", \"summary\": " + JsonString(item.summary) + ",\n     \"facts\": {";
  for (size_t i = 0; i < item.facts.size(); ++i) {
    out += (i ? ", " : "") + JsonString(item.facts[i].first) + ": " + JsonValue(item.facts[i].second);
  }
  out += "},\n     \"problems\": " + std::to_string(item.ProblemCount()) + ", \"findings\": [";
  for (size_t i = 0; i < item.findings.size(); ++i) {
    out += std::string(i ? ",\n       " : "\n       ") + JsonFinding(item.findings[i]);
  }
  return out + "]}";
}

// The map every path was resolved through, and what to know about it.
void AppendDrives(const Report& report, std::string& out) {
  if (report.drive_source.empty()) return;
  out += "drives: " + report.drive_source + "\n";
  for (const DriveLine& drive : report.drives) {
    out += std::string("  ") + drive.letter + ": " + drive.host_root + (drive.read_only ? ", read-only" : "") + " (" +
           drive.origin + ")\n";
  }
  for (const std::string& note : report.notes) out += "note    " + note + "\n";
}

std::string JsonDrives(const Report& report) {
  std::string out = ",\n \"drives\": {\"source\": " + JsonString(report.drive_source) + ", \"map\": [";
  for (size_t i = 0; i < report.drives.size(); ++i) {
    const DriveLine& drive = report.drives[i];
    out += std::string(i ? ", " : "") + "{\"letter\": " + JsonString(std::string(1, drive.letter)) +
           ", \"host\": " + JsonString(drive.host_root) + ", \"origin\": " + JsonString(drive.origin) +
           ", \"read_only\": " + (drive.read_only ? "true" : "false") + "}";
  }
  out += "], \"notes\": [";
  for (size_t i = 0; i < report.notes.size(); ++i) out += (i ? ", " : "") + JsonString(report.notes[i]);
  return out + "]}";
}

}  // namespace

std::string RenderText(const Report& report, bool colour) {
  std::string out = "quarnell-check: " + qp::Utf8OfCp437(report.home) + "\n";
  AppendDrives(report, out);
  AppendProblems(report, colour, out);
  AppendItems(report, colour, out);
  size_t problems = report.ProblemCount();
  out += problems == 0 ? qp::Painted("No problems found", kGreen, colour)
                       : qp::Painted(std::to_string(problems) + (problems == 1 ? " problem" : " problems") + " found",
                                 kRed, colour);
  return out + "\n";
}

std::string RenderJson(const Report& report) {
  std::string out = "{\"home\": " + JsonString(report.home) + ", \"healthy\": " +
                    (report.healthy() ? "true" : "false") +
                    ", \"problems\": " + std::to_string(report.ProblemCount()) +
                    (report.drive_source.empty() ? std::string() : JsonDrives(report)) + ",\n \"items\": [\n";
  for (size_t i = 0; i < report.items.size(); ++i) {
    out += JsonItem(report.items[i]) + (i + 1 < report.items.size() ? ",\n" : "\n");
  }
  return out + " ]}\n";
}

}  // namespace qk
