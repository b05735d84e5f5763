#include "check/keptcheck.h"

#include <map>
#include <optional>
#include <string>

#include "platform/asciitext.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "store/keptnights.h"

namespace qk {
namespace {

using qs::KeptAs;
using qs::KeptFile;
using qs::KeptNight;

struct Holding {
  int64_t linked = 0;
  int64_t copied = 0;
  int64_t copied_for_want_of_link = 0;
  int64_t bytes = 0;  // of the kept files that only the night holds
};

Holding HoldingOf(const KeptNight& night, const std::string& directory) {
  Holding holding;
  for (const KeptFile& file : night.files) {
    if (file.kept_as == KeptAs::kNothing) continue;
    (file.kept_as == KeptAs::kLink ? holding.linked : holding.copied) += 1;
    if (file.copied_for_want_of_link) ++holding.copied_for_want_of_link;
    const qs::FileState kept = qs::StateOf(qs::FileIn(directory, file.kept_name));
    if (kept.exists && kept.links == 1) holding.bytes += kept.size;
  }
  return holding;
}

// Each file as the undo of the newer nights leaves it: as the oldest newer
// night that keeps it found it, or as it is now.
using Expected = std::map<std::string, qs::FileState>;

void NoteNightBefore(const KeptNight& night, Expected& expected) {
  for (const KeptFile& file : night.files) expected[qp::AsciiUpper(file.dos_path)] = file.before;
}

std::vector<std::string> ChangedFrom(const KeptNight& night, const Expected& expected) {
  std::vector<std::string> changed;
  for (const KeptFile& file : night.files) {
    auto it = expected.find(qp::AsciiUpper(file.dos_path));
    const qs::FileState then = it != expected.end() ? it->second : qs::StateOf(file.dos_path);
    if (!qs::SameAsNightEnd(file, then)) changed.push_back(file.dos_path);
  }
  return changed;
}

std::string Undoable(const KeptNight& night, const Expected& expected, bool newest, Item& item) {
  if (!night.has_ended()) {
    item.Fact("undo", "force");
    return "it did not end (stopped part-way): only duskwork --undo --force takes it back";
  }
  const std::vector<std::string> changed = ChangedFrom(night, expected);
  if (!changed.empty()) {
    item.Fact("undo", "force");
    std::string names;
    for (const std::string& name : changed) names += (names.empty() ? "" : ", ") + name;
    return "changed since it ended: " + names + "; only duskwork --undo --force takes it back";
  }
  item.Fact("undo", newest ? "yes" : "after newer");
  return newest ? "duskwork --undo takes it back" : "can be undone after the newer nights";
}

}  // namespace

std::vector<Item> CheckKeptNights() {
  std::vector<Item> items;
  Expected expected;
  bool newest = true;
  for (int number : qs::KeptNightNumbers()) {
    const std::string directory = qs::NightDirectory(number);
    Item item;
    item.kind = "night";
    item.name = qp::FullDosPath(directory);
    std::optional<KeptNight> night = qs::ReadManifest(directory);
    if (!night) {
      item.summary = "kept night, not checked";
      item.Problem(qs::FileIn(item.name, qs::kNightList), -1,
                   "the list of this kept night is damaged: duskwork --undo cannot take it back");
      items.push_back(std::move(item));
      newest = false;
      continue;
    }
    const Holding holding = HoldingOf(*night, directory);
    item.Fact("began", night->began);
    item.Fact("node", std::string(1, night->node));
    item.Fact("files", static_cast<int64_t>(night->files.size()));
    item.Fact("linked", holding.linked);
    item.Fact("copied", holding.copied);
    item.Fact("copied_without_links", holding.copied_for_want_of_link);
    item.Fact("bytes_kept", holding.bytes);
    item.summary = "kept night of " + night->began + " (node " + std::string(1, night->node) + "), " +
                   std::to_string(night->files.size()) + " files, " + std::to_string(holding.bytes) +
                   " bytes kept";
    if (holding.copied_for_want_of_link > 0) {
      item.summary += ", " + std::to_string(holding.copied_for_want_of_link) +
                      " copied where the file system allows no hard link";
    }
    const std::vector<std::string> lost = qs::LostKeptFiles(*night, directory);
    if (lost.empty()) {
      item.summary += "; " + Undoable(*night, expected, newest, item);
    } else {
      item.Fact("undo", "no");
      item.summary += "; cannot be undone";
    }
    for (const std::string& name : lost) {
      item.Problem(item.name, -1, "what this night kept of " + name + " is gone: duskwork --undo cannot take it back");
    }
    if (newest && qp::EntryPresent(qs::FileIn(directory, qs::kUndoMarker))) {
      item.Problem(qs::FileIn(item.name, qs::kUndoMarker), -1,
                   "an undo of this night was stopped part-way: no night runs until duskwork --undo finishes it");
    }
    NoteNightBefore(*night, expected);
    items.push_back(std::move(item));
    newest = false;
  }
  return items;
}

}  // namespace qk
