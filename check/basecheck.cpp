#include "check/basecheck.h"

#include <memory>
#include <vector>

#include "check/filefindings.h"
#include "common/recordfile.h"
#include "common/text.h"
#include "platform/doserror.h"
#include "store/msgbase.h"
#include "store/packing.h"

namespace qk {
namespace {

constexpr int64_t kEntrySize = sizeof(qs::MessageIndexEntry);
constexpr int64_t kHeaderSize = sizeof(qs::MessageHeader);

// The files of the base being checked and the running figures.
struct BaseFileNames {
  std::string brd, mix;
};

struct BaseScan {
  BaseScan(const BaseTarget& base_target, Item& base_item) : target(base_target), item(base_item) {}
  const BaseTarget& target;
  Item& item;
  std::string brd_name, mix_name;  // full DOS names
  qp::DosFile brd, mix;
  int64_t brd_size = 0, mix_size = 0;
  PackForecast forecast;
  std::vector<uint32_t> linkable_ids;
  void Problem(const std::string& file, int64_t offset, std::string text) {
    item.Problem(file, offset, std::move(text));
  }
  int64_t EntryOffset(uint32_t index) const { return static_cast<int64_t>(index) * kEntrySize; }
};

std::string EntryText(uint32_t index) { return "entry " + qc::NumberText(index) + ": "; }

// A name the packer refuses is never opened here either.
bool CheckBaseName(BaseScan& scan, const std::string& stem) {
  if (qs::IsPackableStem(stem)) return true;
  scan.Problem(scan.target.boards_file, scan.target.name_offset,
               scan.target.label + ": BaseName \"" + scan.target.base_name +
                   "\" is not a plain DOS file name; the pack shows \"Can't Open message base file\" and skips it");
  return false;
}

// The pack opens both files for writing: a read-only .BRD makes it skip the
// base, a read-only .MIX stops the run before it changes anything.
void CheckWritable(BaseScan& scan) {
  if (qp::RefusesWriting(scan.brd_name)) {
    scan.forecast.skipped = true;
    scan.Problem(scan.brd_name, -1, "is read-only; the pack shows \"Can't Open message base file\" and skips this base");
  }
  // A skipped base's .MIX is never opened.
  if (!scan.forecast.skipped && qp::RefusesWriting(scan.mix_name)) {
    scan.Problem(scan.mix_name, -1, "is read-only; the next pack stops with Runtime error 5 before it changes anything");
  }
}

// A file of the base that could not be looked up. The finding that names it
// is already in the item; the base goes unchecked.
struct LookupFailed {};

// Whether a file of the base is there, by the packer's own rule: only a
// missing file is absent. One that cannot be looked up (its directory
// cannot be listed, the host will not open it) is a finding naming the file
// and why, not "no message files yet".
bool Present(BaseScan& scan, const std::string& dos_path, bool (*present)(std::string_view) = qp::FilePresent) {
  try {
    return present(dos_path);
  } catch (const qp::DosError& error) {
    scan.Problem(DosNameOf(dos_path), -1,
                 "can't be opened: " + qp::DosErrorReason(error) +
                     (error.note().empty() ? std::string() : "; " + error.note()));
    throw LookupFailed{};
  }
}

// For the pair, a file that is there but cannot be opened counts as there:
// opening it for the check then reports it with what it means for the pack.
bool PairFilePresent(const std::string& dos_path) {
  try {
    return qp::FilePresent(dos_path);
  } catch (const qp::DosError&) {
    return true;
  }
}

// A board that never had a message has neither file (a fresh installation
// creates none): the pack skips it, and nothing is wrong with it. One file
// without the other is a fault.
bool OpenBaseFiles(BaseScan& scan, const BaseFileNames& names) {
  if (!PairFilePresent(names.brd) && !PairFilePresent(names.mix)) {
    scan.item.summary = "no message files yet; the pack skips it";
    return false;
  }
  auto brd = OpenForReading(names.brd, scan.item, "the pack shows \"Can't Open message base file\" and skips this base");
  if (!brd) return false;
  auto mix = OpenForReading(names.mix, scan.item, "the next pack stops with a run-time error before it changes anything");
  if (!mix) return false;
  scan.brd = std::move(*brd);
  scan.mix = std::move(*mix);
  scan.brd_name = scan.brd.dos_name();
  scan.mix_name = scan.mix.dos_name();
  scan.brd_size = scan.brd.Size();
  scan.mix_size = scan.mix.Size();
  scan.forecast.brd_size = scan.brd_size;
  scan.forecast.mix_size = scan.mix_size;
  scan.forecast.entries = WholeRecords(scan.forecast.mix_size, kEntrySize, scan.mix_name, scan.item);
  CheckWritable(scan);
  return true;
}

// A crash between the pack's two renames: one new file is in place, the
// other still waits under its work name.
std::string HalfReplacedText(const char* in_place, const char* waiting, const std::string& work_file) {
  return std::string("the base is half-replaced: the new ") + in_place + " is in place and the new " + waiting +
         " still waits as " + DosNameOf(work_file) +
         "; `duskwork 1` (or any full run) completes it, and the completed pair is checked here";
}

// A marker left by an interrupted pack is read by the packer's own rule: the
// pair checked is the one the next full run leaves before it packs.
BaseFileNames FilesTheNextPackSees(BaseScan& scan, const std::string& stem_path) {
  const qs::BaseFiles base{stem_path};
  const std::string pk1 = base.pk1(), pk2 = base.pk2();
  // The marker as the packer sees it: an entry, a link not followed.
  const qs::Replacement state =
      qs::StateOfReplacement(Present(scan, base.marker(), qp::EntryPresent), Present(scan, pk1), Present(scan, pk2));
  const qs::PairFiles pair = qs::PairTheNextPackSees(base, state);
  const BaseFileNames names{pair.brd, pair.mix};
  const std::string at = DosNameOf(base.marker());
  switch (state) {
    case qs::Replacement::kNone:
      break;
    case qs::Replacement::kNotStarted:
      scan.Problem(at, -1,
                   "an interrupted pack left its marker and work files beside the old pair, which is whole and "
                   "is the base; the next full run removes them, and the pair checked here is the one it packs");
      break;
    case qs::Replacement::kMixPending:
      scan.Problem(at, -1, HalfReplacedText(".BRD", ".MIX", pk2));
      break;
    case qs::Replacement::kBrdPending:
      scan.Problem(at, -1, HalfReplacedText(".MIX", ".BRD", pk1));
      break;
    case qs::Replacement::kOnlyMarker:
      scan.Problem(at, -1, "a pack left its marker behind after replacing the pair; the next full run removes it");
      break;
  }
  return names;
}

// Pass one: the live count the trimming starts from, and the ids the links
// may point at.
void CountLive(BaseScan& scan) {
  qp::BufferedReader reader(scan.mix);
  reader.Seek(0);
  for (uint32_t i = 0; i < scan.forecast.entries; ++i) {
    qs::MessageIndexEntry entry;
    reader.ReadExact(&entry, sizeof entry);
    if (qs::IsLive(entry)) ++scan.forecast.live;
    // ReplyToIndex can name only the indexes the packer stores: only their
    // MessageIds are kept for the link check.
    if (i < qs::LinkRenumberer::kStorableIndexes) scan.linkable_ids.push_back(entry.MessageId.get());
  }
  scan.forecast.dead = scan.forecast.entries - scan.forecast.live;
}

// What walking a message's text lines met first.
struct TextWalk {
  enum Kind { kWhole, kNoMark, kCut, kEnded } kind = kWhole;
  int64_t position = 0;  // of the line at fault
  uint8_t mark = 0;
  int64_t length = 0;
  int64_t covered = 0;
};

// The text lines of one message as the pack walks them: whole lines until
// TextLength bytes are covered, always at least one.
TextWalk WalkTextLines(const BaseScan& scan, qp::BufferedReader& brd, int64_t text_pos, int32_t text_length) {
  TextWalk walk;
  walk.position = text_pos;
  do {
    if (walk.position >= scan.brd_size) {
      walk.kind = TextWalk::kEnded;
      return walk;
    }
    brd.Seek(walk.position);
    walk.mark = brd.ReadByte();
    if (walk.mark != qs::kTextLineMark) {
      walk.kind = TextWalk::kNoMark;
      return walk;
    }
    walk.length = walk.position + 2 > scan.brd_size ? -1 : brd.ReadByte();
    if (walk.length < 0 || walk.position + 2 + walk.length > scan.brd_size) {
      walk.kind = TextWalk::kCut;
      return walk;
    }
    walk.position += walk.length + 2;
    walk.covered += walk.length + 2;
  } while (walk.covered < text_length);
  return walk;
}

// A line cut by the end of the file is the fault to name (a .BRD cut short);
// otherwise a TextLength beyond the file, which makes the pack read on into
// whatever follows; otherwise a line that does not start with 255.
void CheckText(BaseScan& scan, qp::BufferedReader& brd, uint32_t index, int64_t header_pos,
               const qs::MessageHeader& header) {
  int64_t text_pos = header.TextPos.get();
  int32_t text_length = header.TextLength.get();
  TextWalk walk = WalkTextLines(scan, brd, text_pos, text_length);
  if (walk.kind == TextWalk::kCut) {
    scan.Problem(scan.brd_name, walk.position,
                 EntryText(index) + "a text line" +
                     (walk.length < 0 ? std::string() : " of " + qc::NumberText(walk.length) + " characters") +
                     " is cut off by the end of the file");
  } else if (text_length < 0 || text_length > scan.brd_size - text_pos) {
    scan.Problem(scan.brd_name, header_pos + offsetof(qs::MessageHeader, TextLength),
                 EntryText(index) + "TextLength " + qc::NumberText(text_length) + " does not fit the " +
                     qc::NumberText(scan.brd_size - text_pos) + " bytes from TextPos to the end of the file");
  } else if (walk.kind == TextWalk::kNoMark) {
    scan.Problem(scan.brd_name, walk.position,
                 EntryText(index) + "a text line starts with the byte " + qc::NumberText(walk.mark) + ", not 255");
  }
}

// The positions of a live entry and of its header, and its text lines.
void CheckMessage(BaseScan& scan, qp::BufferedReader& brd, uint32_t index, const qs::MessageIndexEntry& entry) {
  int64_t header_pos = entry.HeaderPos.get();
  int64_t at = scan.EntryOffset(index) + offsetof(qs::MessageIndexEntry, HeaderPos);
  if (header_pos < 0) {
    scan.Problem(scan.mix_name, at, EntryText(index) + "HeaderPos " + qc::NumberText(header_pos) + " is negative");
    return;
  }
  if (header_pos + kHeaderSize > scan.brd_size) {
    scan.Problem(scan.mix_name, at,
                 EntryText(index) + "HeaderPos " + qc::NumberText(header_pos) +
                     ": the header runs past the end of the .BRD (" + qc::NumberText(scan.brd_size) + " bytes)");
    return;
  }
  qs::MessageHeader header;
  brd.Seek(header_pos);
  brd.ReadExact(&header, sizeof header);
  int64_t text_pos = header.TextPos.get();
  if (text_pos < 0 || text_pos >= scan.brd_size) {
    scan.Problem(scan.brd_name, header_pos + offsetof(qs::MessageHeader, TextPos),
                 EntryText(index) + "TextPos " + qc::NumberText(text_pos) + " lies outside the file (" +
                     qc::NumberText(scan.brd_size) + " bytes)");
    return;
  }
  CheckText(scan, brd, index, header_pos, header);
}

void CheckReplyLink(BaseScan& scan, uint32_t index, const qs::MessageIndexEntry& entry) {
  int64_t target = entry.ReplyToIndex.get();
  if (target == -1) return;
  int64_t at = scan.EntryOffset(index) + offsetof(qs::MessageIndexEntry, ReplyToIndex);
  if (target < 0 || target >= scan.forecast.entries) {
    scan.Problem(scan.mix_name, at,
                 EntryText(index) + "ReplyToIndex " + qc::NumberText(target) + " lies outside the index (" +
                     qc::NumberText(scan.forecast.entries) + " entries)");
    return;
  }
  uint32_t target_id = scan.linkable_ids[static_cast<size_t>(target)];
  if (target_id != entry.ReplyToId.get()) {
    scan.Problem(scan.mix_name, at,
                 EntryText(index) + "ReplyToIndex " + qc::NumberText(target) + " points at MessageId " +
                     qc::NumberText(target_id) + ", not at ReplyToId " + qc::NumberText(entry.ReplyToId.get()));
  }
}

// The trimming of the first pack the run makes of this base, under `max_messages`.
qs::Trimmer TrimmerOf(const BaseScan& scan, int32_t max_messages) {
  return qs::Trimmer(qs::TrimmingApplies(scan.forecast.entries, max_messages)
                         ? qs::TrimSurplus(scan.forecast.live, max_messages)
                         : 0);
}

// Pass two: every live entry in index order, and the entries the trimming
// takes. The trimming's count stands even when the copy then stops: the
// packer marks the old index before it copies.
void ScanEntries(BaseScan& scan, bool private_mail) {
  PackForecast& forecast = scan.forecast;
  // The run's first pack of the base is what marks the old index.
  const std::vector<int32_t>& earlier = scan.target.earlier_limits;
  qs::Trimmer trimmer = TrimmerOf(scan, earlier.empty() ? scan.target.max_messages : earlier.front());
  qp::BufferedReader mix(scan.mix);
  qp::BufferedReader brd(scan.brd);
  mix.Seek(0);
  for (uint32_t i = 0; i < forecast.entries; ++i) {
    qs::MessageIndexEntry entry;
    mix.ReadExact(&entry, sizeof entry);
    if (!qs::IsLive(entry)) continue;
    CheckMessage(scan, brd, i, entry);
    // The private mail base carries its links unchanged through every pack,
    // and so does the first entry of every base (nothing stands before it to
    // be replied to), so those links are stale by design and not worth a
    // finding: a freshly packed board must read as healthy.
    if (!private_mail && i > 0) CheckReplyLink(scan, i, entry);
    if (trimmer.Take(entry)) ++forecast.trimmed;
  }
}

// The packs of this base in one run, in the order the board list takes
// them: the first copies the files, each later one the pair the one before
// it leaves. A later stage's trimming needs the count the stage before it
// keeps, so the chain is run once for each stage, each time one longer.
class PackChain {
 public:
  PackChain(BaseScan& scan, bool private_mail, std::vector<int32_t> limits)
      : scan_(scan), private_mail_(private_mail), limits_(std::move(limits)) {}

  // The tally of the last stage. A run-time error ends the chain as it
  // ends the run.
  qs::PackTally Run(const std::string& new_brd_name) {
    for (size_t stages = 1; stages <= limits_.size(); ++stages) tallies_.push_back(RunStages(stages, new_brd_name));
    return tallies_.back();
  }
  // The tally of the stage before the last, when there are two or more.
  const qs::PackTally* StageBeforeLast() const {
    return tallies_.size() > 1 ? &tallies_[tallies_.size() - 2] : nullptr;
  }

 private:
  qs::PackTally RunStages(size_t stages, const std::string& new_brd_name) {
    // targets[k] feeds stage k + 1; sized once, so the stages' references hold.
    std::vector<qs::CopyTargets> targets(stages);
    std::vector<std::unique_ptr<qs::PackPackedBase>> later;
    for (size_t k = 1; k < stages; ++k) {
      const uint32_t entries = tallies_[k - 1].kept;
      const int64_t surplus =
          qs::TrimmingApplies(entries, limits_[k]) ? qs::TrimSurplus(entries, limits_[k]) : 0;
      later.push_back(std::make_unique<qs::PackPackedBase>(private_mail_, surplus, targets[k]));
    }
    for (size_t k = 0; k + 1 < stages; ++k) {
      qs::PackPackedBase* next = later[k].get();
      targets[k].kept = [next](const qs::MessageIndexEntry& entry, int64_t bytes) { next->Add(entry, bytes); };
    }
    qs::Trimmer trimmer = TrimmerOf(scan_, limits_[0]);
    qp::BufferedReader mix(scan_.mix);
    qp::BufferedReader brd(scan_.brd);
    qs::PackTally first = qs::CopyLiveMessages(qs::CopySources{mix, brd, scan_.brd_name, new_brd_name}, targets[0],
                                               scan_.forecast.entries, private_mail_, &trimmer, {});
    return later.empty() ? first : later.back()->tally();
  }

  BaseScan& scan_;
  bool private_mail_;
  std::vector<int32_t> limits_;
  std::vector<qs::PackTally> tallies_;  // of each stage, from the rounds before
};

// A pack that passes the base over changes nothing of it.
void ForecastSkip(PackForecast& forecast) {
  forecast.dead = 0;
  forecast.trimmed = 0;
  forecast.kept = forecast.entries;
  forecast.renumbered = 0;
  forecast.packed_brd_size = forecast.brd_size;
  forecast.packed_mix_size = forecast.mix_size;
}

// Pass three: the packer's own copy pass, writing nothing. A run-time error
// there ends the forecast as it ends the pack.
void ForecastCopy(BaseScan& scan, bool private_mail, const std::string& stem_path) {
  PackForecast& forecast = scan.forecast;
  if (forecast.skipped) return ForecastSkip(forecast);
  std::vector<int32_t> limits = scan.target.earlier_limits;
  limits.push_back(scan.target.max_messages);
  const std::string new_brd_name = DosNameOf(qs::BaseFiles{stem_path}.pk1());
  try {
    PackChain chain(scan, private_mail, limits);
    const qs::PackTally tally = chain.Run(new_brd_name);
    if (const qs::PackTally* before = chain.StageBeforeLast()) {
      // What this listing's pack meets is the pair the one before it left:
      // compact, every entry a message.
      forecast.brd_size = before->new_size;
      forecast.mix_size = static_cast<int64_t>(before->kept) * kEntrySize;
      forecast.dead = 0;
      forecast.trimmed = tally.trimmed;
    }
    forecast.kept = tally.kept;
    forecast.renumbered = tally.relinked;
    forecast.packed_brd_size = tally.new_size;
    forecast.packed_mix_size = static_cast<int64_t>(tally.kept) * kEntrySize;
    forecast.unchanged = tally.LeavesUnchanged(forecast.brd_size, forecast.mix_size);
  } catch (const qp::DosError& error) {
    forecast.stop_code = error.code();
    forecast.stop_place = error.place();
  }
}

void DescribeForecast(const BaseScan& scan) {
  const PackForecast& f = scan.forecast;
  Item& item = scan.item;
  item.Fact("entries", f.entries);
  item.Fact("messages", f.live);
  item.Fact("max_messages", scan.target.max_messages);
  item.Fact("brd_bytes", scan.brd_size);
  item.Fact("mix_bytes", scan.mix_size);
  item.Fact("pack_drops_dead", f.dead);
  item.Fact("pack_trims", f.trimmed);
  std::string text = qc::NumberText(f.live) + " messages in " + qc::NumberText(f.entries) + " entries; the next pack ";
  const size_t earlier = scan.target.earlier_limits.size();
  if (earlier > 0) {
    item.Fact("packed_earlier_in_run", static_cast<int64_t>(earlier));
    text += "(having packed this base for " + std::string(earlier == 1 ? "an earlier listing" : "earlier listings") +
            ") ";
  }
  if (f.stop_code) {
    item.Fact("pack_error", *f.stop_code);
    text += "stops with Runtime error " + qc::NumberText(*f.stop_code) + " at " + f.stop_place;
    if (f.trimmed) text += ", after trimming " + qc::NumberText(f.trimmed) + " in the .MIX";
    item.summary = text;
    return;
  }
  item.Fact("pack_keeps", f.kept);
  item.Fact("pack_renumbers", f.renumbered);
  item.Fact("pack_reclaims_bytes", f.reclaimed());
  item.Fact("pack_rewrites", f.skipped || f.unchanged ? 0 : 1);
  if (f.skipped) {
    item.summary = text + "skips it: its .BRD is read-only";
    return;
  }
  text += "keeps " + qc::NumberText(f.kept) + ", drops " + qc::NumberText(f.dead) + " dead, trims " +
          qc::NumberText(f.trimmed) + ", renumbers " + qc::NumberText(f.renumbered) + " links, reclaims " +
          qc::NumberText(f.reclaimed()) + " bytes";
  item.summary = text;
}

}  // namespace

Item CheckBase(std::string_view msgs_path, const BaseTarget& target, PackForecast* forecast) {
  Item item;
  item.kind = "base";
  std::string stem = qs::BaseStem(target.base_name);
  item.name = target.label + " " + stem;
  item.Fact("base_name", stem);
  BaseScan scan(target, item);
  item.summary = "not checked";
  if (!CheckBaseName(scan, stem)) return item;
  std::string stem_path = std::string(msgs_path) + stem;
  try {
    if (!OpenBaseFiles(scan, FilesTheNextPackSees(scan, stem_path))) return item;
  } catch (const LookupFailed&) {
    return item;
  }
  try {
    bool private_mail = qs::IsPrivateMailStem(stem);
    CountLive(scan);
    ScanEntries(scan, private_mail);
    ForecastCopy(scan, private_mail, stem_path);
  } catch (const qp::DosError& error) {
    // The files changed under the check, or the host failed a read: say so
    // for this base and go on with the next.
    scan.Problem(scan.mix_name, -1,
                 "could not be read to the end (" + error.place() + "): " + qp::DosErrorReason(error.code()));
    return item;
  }
  DescribeForecast(scan);
  if (forecast) *forecast = scan.forecast;
  return item;
}

}  // namespace qk
