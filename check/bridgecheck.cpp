#include "check/bridgecheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "check/filefindings.h"
#include "platform/dosentry.h"
#include "platform/doserror.h"
#include "store/nightbridge.h"

namespace qk {
namespace {

std::string ReadState(Item& item) {
  std::string text;
  std::optional<qp::DosFile> file = OpenForReading(qs::kServeStateFile, item);
  if (!file) return text;
  char buffer[4096];
  // The file holds a line for each of nine nodes at most.
  for (size_t got; text.size() < 65536 && (got = file->ReadSome(buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

// What stands under a name; a look that fails for another reason than its
// absence is a problem of the report, and the name counts as not there.
qp::Entry LookAt(const std::string& name, bool follow, std::vector<std::pair<std::string, std::string>>& failed) {
  try {
    return follow ? qp::LookThroughHostPath(name, "open", name) : qp::LookAtHostEntry(name, "open", name);
  } catch (const qp::DosError& error) {
    failed.emplace_back(name, qp::DosErrorReason(error));
  }
  return {};
}

}  // namespace

std::optional<Item> CheckNightBridge() {
  std::vector<std::pair<std::string, std::string>> failed;
  const bool unit_there = LookAt(qs::kServeUnitPath, true, failed).there();
  std::vector<std::string> names;
  qp::ListHostDirectory(".", names);
  std::sort(names.begin(), names.end());
  std::string state_name;
  std::vector<std::string> requests;
  std::vector<std::string> answers;
  for (const std::string& name : names) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    if (upper == qs::kServeStateFile) state_name = name;
    const std::optional<qs::BridgeName> bridge = qs::ReadBridgeName(name);
    if (bridge) (bridge->request ? requests : answers).push_back(name);
  }
  if (!unit_there && failed.empty() && state_name.empty() && requests.empty() && answers.empty()) return std::nullopt;

  Item item;
  item.kind = "serve";
  item.name = DosNameOf(qs::kServeStateFile);
  item.Fact("unit", unit_there ? std::string(qs::kServeUnitPath) : std::string());
  std::string summary = "duskwork --serve";
  summary += unit_there ? std::string(" set up (") + qs::kServeUnitPath + ")" : " set up";
  std::vector<qs::NodeRecord> nodes;
  if (!state_name.empty()) nodes = qs::ReadServeState(ReadState(item));
  std::string last;
  for (const qs::NodeRecord& record : nodes) {
    if (record.answered_at == "-") continue;
    item.Fact(std::string("node_") + record.node + "_answered", record.answered_at);
    item.Fact(std::string("node_") + record.node + "_answer", record.answer);
    std::string answer = record.answer;
    if (!answer.empty() && answer.back() == '.') answer.pop_back();
    last += (last.empty() ? "" : "; ") + std::string("node ") + record.node + " at " + record.answered_at + ": " +
            answer;
  }
  summary += last.empty() ? ", no night served yet" : "; last answers: " + last;

  const int64_t now = qp::FileStampSeconds();
  int waiting = 0;
  for (const std::string& request : requests) {
    const qp::Entry asked = LookAt(request, false, failed);
    if (!asked.there()) continue;
    const struct stat& st = asked.status;
    const qs::BridgeName bridge = *qs::ReadBridgeName(request);
    const bool answered =
        std::any_of(answers.begin(), answers.end(), [&](const std::string& answer) {
          if (qs::ReadBridgeName(answer)->stem != bridge.stem) return false;
          const qp::Entry answer_entry = LookAt(answer, false, failed);
          const struct stat& at = answer_entry.status;
          return answer_entry.there() &&
                 (at.st_mtim.tv_sec > st.st_mtim.tv_sec ||
                  (at.st_mtim.tv_sec == st.st_mtim.tv_sec && at.st_mtim.tv_nsec >= st.st_mtim.tv_nsec));
        });
    if (answered) continue;
    ++waiting;
    const int64_t minutes = (now - st.st_mtim.tv_sec) / 60;
    if (minutes >= qs::kRequestTimeoutMinutes) {
      item.Problem(DosNameOf(request), -1,
                   "a request without an answer for " + std::to_string(minutes) +
                       " minutes: is duskwork --serve running in this directory?");
    }
  }
  for (const auto& [name, reason] : failed) {
    item.Problem(name == qs::kServeUnitPath ? name : DosNameOf(name), -1, "cannot be looked at: " + reason);
  }
  item.Fact("requests_waiting", static_cast<int64_t>(waiting));
  if (waiting > 0) summary += "; " + std::to_string(waiting) + (waiting == 1 ? " request waits" : " requests wait");
  item.summary = summary;
  return item;
}

}  // namespace qk
