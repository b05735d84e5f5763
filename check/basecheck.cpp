#include "check/basecheck.h"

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
  BaseScan(const BaseTarget& base_target, Item& base_item, const PackForecast& base_forecast)
      : target(base_target), item(base_item), forecast(base_forecast) {}
  const BaseTarget& target;
  Item& item;
  std::string brd_name, mix_name;  // full DOS names
  qp::DosFile brd, mix;
  int64_t brd_size = 0, mix_size = 0;
  uint32_t entries = 0;  // whole entries of the .MIX
  uint32_t live = 0;     // messages in them
  const PackForecast& forecast;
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
  if (scan.forecast.kind == qs::PackForecast::Kind::kSkipped) {
    scan.Problem(scan.brd_name, -1, "is read-only; the pack shows \"Can't Open message base file\" and skips this base");
  }
  // A skipped base's .MIX is never opened.
  if (scan.forecast.refuses_run) {
    scan.Problem(scan.mix_name, -1, "is read-only; the next pack stops with Runtime error 5 before it changes anything");
  }
  if (!scan.forecast.work_in_the_way.empty()) {
    scan.Problem(scan.forecast.work_in_the_way, -1,
                 "stands where the pack makes its work file and cannot be removed (a directory or a read-only "
                 "file); the next pack stops with Runtime error 5 before it changes anything");
  }
}

// A file of the base that could not be looked up: named, with why, and the
// base goes unchecked.
void LookupFailed(BaseScan& scan) {
  const qp::DosError& error = *scan.forecast.error;
  scan.Problem(DosNameOf(scan.forecast.failed_file), -1,
               "can't be opened: " + qp::DosErrorReason(error) +
                   (error.note().empty() ? std::string() : "; " + error.note()));
}

// A board that never had a message has neither file (a fresh installation
// creates none): the pack skips it, and nothing is wrong with it. One file
// without the other is a fault.
bool OpenBaseFiles(BaseScan& scan, const BaseFileNames& names) {
  if (scan.forecast.kind == qs::PackForecast::Kind::kNoFiles) {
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
  scan.entries = WholeRecords(scan.mix_size, kEntrySize, scan.mix_name, scan.item);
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

// A marker left by an interrupted pack is read by the packer's own rule (the
// forecast's): the pair checked is the one the next full run leaves before
// it packs.
BaseFileNames FilesTheNextPackSees(BaseScan& scan, const std::string& stem_path) {
  const qs::BaseFiles base{stem_path};
  const std::string pk1 = base.pk1(), pk2 = base.pk2();
  const qs::Replacement state = scan.forecast.marker;
  const BaseFileNames names{scan.forecast.pair.brd, scan.forecast.pair.mix};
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

// Pass one: the messages, and the ids the links may point at.
void CountLive(BaseScan& scan) {
  qp::BufferedReader reader(scan.mix);
  reader.Seek(0);
  for (uint32_t i = 0; i < scan.entries; ++i) {
    qs::MessageIndexEntry entry;
    reader.ReadExact(&entry, sizeof entry);
    if (qs::IsLive(entry)) ++scan.live;
    // ReplyToIndex can name only the indexes the packer stores: only their
    // MessageIds are kept for the link check.
    if (i < qs::LinkRenumberer::kStorableIndexes) scan.linkable_ids.push_back(entry.MessageId.get());
  }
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
  if (target < 0 || target >= scan.entries) {
    scan.Problem(scan.mix_name, at,
                 EntryText(index) + "ReplyToIndex " + qc::NumberText(target) + " lies outside the index (" +
                     qc::NumberText(scan.entries) + " entries)");
    return;
  }
  uint32_t target_id = scan.linkable_ids[static_cast<size_t>(target)];
  if (target_id != entry.ReplyToId.get()) {
    scan.Problem(scan.mix_name, at,
                 EntryText(index) + "ReplyToIndex " + qc::NumberText(target) + " points at MessageId " +
                     qc::NumberText(target_id) + ", not at ReplyToId " + qc::NumberText(entry.ReplyToId.get()));
  }
}

// Pass two: every live entry in index order.
void ScanEntries(BaseScan& scan, bool private_mail) {
  qp::BufferedReader mix(scan.mix);
  qp::BufferedReader brd(scan.brd);
  mix.Seek(0);
  for (uint32_t i = 0; i < scan.entries; ++i) {
    qs::MessageIndexEntry entry;
    mix.ReadExact(&entry, sizeof entry);
    if (!qs::IsLive(entry)) continue;
    CheckMessage(scan, brd, i, entry);
    // The private mail base carries its links unchanged through every pack,
    // and so does the first entry of every base (nothing stands before it to
    // be replied to), so those links are stale by design and not worth a
    // finding: a freshly packed board must read as healthy.
    if (!private_mail && i > 0) CheckReplyLink(scan, i, entry);
  }
}

void DescribeForecast(const BaseScan& scan) {
  const PackForecast& f = scan.forecast;
  Item& item = scan.item;
  item.Fact("entries", scan.entries);
  item.Fact("messages", scan.live);
  item.Fact("max_messages", scan.target.max_messages);
  item.Fact("brd_bytes", scan.brd_size);
  item.Fact("mix_bytes", scan.mix_size);
  item.Fact("pack_drops_dead", f.dead);
  item.Fact("pack_trims", f.trimmed);
  std::string text = qc::NumberText(scan.live) + " messages in " + qc::NumberText(scan.entries) + " entries; the next pack ";
  const size_t earlier = f.earlier;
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

namespace {

Item CheckOneBase(std::string_view msgs_path, const BaseTarget& target, const PackForecast& forecast, bool& described) {
  described = false;
  Item item;
  item.kind = "base";
  std::string stem = qs::BaseStem(target.base_name);
  item.name = target.label + " " + stem;
  item.Fact("base_name", stem);
  BaseScan scan(target, item, forecast);
  item.summary = "not checked";
  if (!CheckBaseName(scan, stem)) return item;
  if (forecast.kind == qs::PackForecast::Kind::kUnreadable && forecast.pair.brd.empty()) {
    LookupFailed(scan);
    return item;
  }
  std::string stem_path = std::string(msgs_path) + stem;
  if (!OpenBaseFiles(scan, FilesTheNextPackSees(scan, stem_path))) return item;
  try {
    bool private_mail = qs::IsPrivateMailStem(stem);
    CountLive(scan);
    ScanEntries(scan, private_mail);
  } catch (const qp::DosError& error) {
    // The files changed under the check, or the host failed a read: say so
    // for this base and go on with the next.
    scan.Problem(scan.mix_name, -1,
                 "could not be read to the end (" + error.place() + "): " + qp::DosErrorReason(error.code()));
    return item;
  }
  DescribeForecast(scan);
  described = true;
  return item;
}

}  // namespace

Item CheckBase(std::string_view msgs_path, const BaseTarget& target, const PackForecast& forecast) {
  bool described = false;
  return CheckOneBase(msgs_path, target, forecast, described);
}

Item CheckBase(std::string_view msgs_path, const BaseTarget& target, PackForecast* forecast) {
  std::vector<qs::PackListing> listings;
  for (int32_t limit : target.earlier_limits) listings.push_back({target.base_name, limit});
  listings.push_back({target.base_name, target.max_messages});
  const qs::BoardPackForecast board = qs::ForecastPack(std::string(msgs_path), listings);
  const PackForecast& mine = board.listings.back();
  bool described = false;
  Item item = CheckOneBase(msgs_path, target, mine, described);
  if (forecast && described) *forecast = mine;
  return item;
}

}  // namespace qk
