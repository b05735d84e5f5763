#include "check/keptcheck.h"

#include <map>
#include <optional>
#include <string>

#include "platform/asciitext.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/doserror.h"
#include "store/keptnights.h"
#include "store/status.h"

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

std::string Names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The judgement as the report gives it: a fact for scripts, the end of the
// summary, and a problem for what the undo refuses or must finish first.
void Render(const qs::NightJudgement& judgement, bool newest, Item& item) {
  using Undo = qs::NightJudgement::Undo;
  if (!judgement.outside.empty() || !judgement.lost.empty()) {
    item.Fact("undo", "no");
    item.summary += "; cannot be undone";
    for (const std::string& name : judgement.outside) {
      item.Problem(qs::FileIn(item.name, qs::kNightList), -1,
                   "the list names " + name + ", outside the board's directories: duskwork --undo cannot take it back");
    }
    for (const std::string& name : judgement.lost) {
      item.Problem(item.name, -1, "what this night kept of " + name + " is gone: duskwork --undo cannot take it back");
    }
    return;
  }
  switch (judgement.undo) {
    case Undo::kFinishes:
      item.Fact("undo", "yes");
      item.summary += "; an undo of it was stopped part-way: duskwork --undo finishes it";
      item.Problem(qs::FileIn(item.name, qs::kUndoMarker), -1,
                   "an undo of this night was stopped part-way: no night runs until duskwork --undo finishes it");
      return;
    case Undo::kForce:
      item.Fact("undo", "force");
      item.summary += judgement.ended()
                          ? "; changed since it ended: " + Names(judgement.changed) +
                                "; only duskwork --undo --force takes it back"
                          : "; it did not end (stopped part-way): only duskwork --undo --force takes it back";
      return;
    case Undo::kYes:
      item.Fact("undo", newest ? "yes" : "after newer");
      item.summary += newest ? "; duskwork --undo takes it back" : "; can be undone after the newer nights";
      return;
    case Undo::kNever:
      break;
  }
}

}  // namespace

std::vector<Item> CheckKeptNights() {
  std::vector<Item> items;
  const std::vector<int> numbers = qs::KeptNightNumbers();
  if (numbers.empty()) return items;
  // Where the nights write, from STATUS.DAT: without it, no list can be
  // told safe to undo.
  std::optional<std::vector<std::string>> directories;
  try {
    directories = qs::NightDirectories();
  } catch (const qp::DosError&) {
  }
  qs::ExpectedStates expected;
  bool newest = true;
  for (int number : numbers) {
    const std::string directory = qs::NightDirectory(number);
    Item item;
    item.kind = "night";
    item.name = qp::FullDosPath(directory);
    const qs::NightJudgement judgement =
        qs::JudgeKeptNight(directory, directories ? *directories : std::vector<std::string>{},
                           newest ? nullptr : &expected);
    if (judgement.damaged()) {
      item.summary = "kept night, not checked";
      item.Problem(qs::FileIn(item.name, qs::kNightList), -1,
                   "the list of this kept night is damaged: duskwork --undo cannot take it back");
      items.push_back(std::move(item));
      newest = false;
      continue;
    }
    const KeptNight& night = *judgement.night;
    const Holding holding = HoldingOf(night, directory);
    item.Fact("began", night.began);
    item.Fact("node", std::string(1, night.node));
    item.Fact("files", static_cast<int64_t>(night.files.size()));
    item.Fact("linked", holding.linked);
    item.Fact("copied", holding.copied);
    item.Fact("copied_without_links", holding.copied_for_want_of_link);
    item.Fact("bytes_kept", holding.bytes);
    item.summary = "kept night of " + night.began + " (node " + std::string(1, night.node) + "), " +
                   std::to_string(night.files.size()) + " files, " + std::to_string(holding.bytes) +
                   " bytes kept";
    if (holding.copied_for_want_of_link > 0) {
      item.summary += ", " + std::to_string(holding.copied_for_want_of_link) +
                      " copied where the file system allows no hard link";
    }
    if (!directories) {
      item.Fact("undo", "no");
      item.summary += "; cannot be undone";
      item.Problem(qp::FullDosPath(qs::kStatusFile), -1,
                   "cannot be read, so no list can be told to name only the board's files: duskwork --undo "
                   "cannot take this night back");
    } else {
      Render(judgement, newest, item);
    }
    qs::NoteNightBefore(night, expected);
    items.push_back(std::move(item));
    newest = false;
  }
  return items;
}

}  // namespace qk
