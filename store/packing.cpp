#include "store/packing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "common/multitasker.h"
#include "common/recordfile.h"
#include "platform/asciitext.h"
#include "platform/doserror.h"
#include "platform/dospath.h"

namespace qs {

std::string BaseStem(std::string_view base_name) { return qp::AsciiUpper(base_name); }

bool IsPrivateMailStem(std::string_view stem) { return stem == "EMAIL"; }

bool IsPackableStem(std::string_view stem) {
  if (stem.empty()) return false;
  // IsDosName already refuses blanks and separators; the explicit list keeps
  // the rule standing whatever that check admits. A dot would make B.BRD a
  // name with two extensions.
  if (stem.find_first_of(" \\/:.") != std::string_view::npos) return false;
  return qp::IsDosName(stem);
}

Replacement StateOfReplacement(bool marker, bool pk1, bool pk2) {
  if (!marker) return Replacement::kNone;
  if (pk1 && pk2) return Replacement::kNotStarted;
  if (pk2) return Replacement::kMixPending;
  if (pk1) return Replacement::kBrdPending;
  return Replacement::kOnlyMarker;
}

PairFiles PairTheNextPackSees(const BaseFiles& base, Replacement state) {
  PairFiles pair{base.brd(), base.mix()};
  if (state == Replacement::kMixPending) pair.mix = base.pk2();
  if (state == Replacement::kBrdPending) pair.brd = base.pk1();
  return pair;
}

bool IsLive(const MessageIndexEntry& entry) {
  return entry.EntryFlags.contains(kActive) && entry.HeaderPos.get() != -1;
}

bool TrimmingApplies(uint32_t entry_count, int32_t max_messages) {
  return max_messages != 0 && static_cast<int64_t>(entry_count) > max_messages;
}

int64_t TrimSurplus(uint32_t live_count, int32_t max_messages) {
  return std::max<int64_t>(0, static_cast<int64_t>(live_count) - max_messages);
}

bool Trimmer::Take(MessageIndexEntry& entry) {
  if (surplus_ <= 0 || !IsLive(entry) || entry.EntryFlags.contains(kProtected)) return false;
  entry.EntryFlags.erase(kActive);
  --surplus_;
  return true;
}

namespace {

uint64_t IdOfSlot(uint64_t slot) { return slot >> 16; }
uint32_t IndexOfSlot(uint64_t slot) { return static_cast<uint32_t>(slot & 0xFFFF) - 1; }

}  // namespace

LinkRenumberer::LinkRenumberer(bool private_mail, uint32_t entries) : private_mail_(private_mail) {
  if (private_mail_) return;
  // Twice the slots of the ids it will hold, at least 16.
  const uint32_t ids = std::min(entries, kStorableIndexes);
  int bits = 4;
  while ((uint64_t{1} << bits) < uint64_t{ids} * 2) ++bits;
  slots_.assign(size_t{1} << bits, 0);
  shift_ = 64 - bits;
}

uint32_t LinkRenumberer::Find(uint32_t id) const {
  const uint32_t mask = static_cast<uint32_t>(slots_.size() - 1);
  uint32_t at = static_cast<uint32_t>((uint64_t{id} * 0x9E3779B97F4A7C15u) >> shift_);
  while (slots_[at] != 0 && IdOfSlot(slots_[at]) != id) at = (at + 1) & mask;
  return at;
}

void LinkRenumberer::Grow() {
  std::vector<uint64_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  --shift_;
  for (uint64_t slot : old) {
    if (slot != 0) slots_[Find(static_cast<uint32_t>(IdOfSlot(slot)))] = slot;
  }
}

int16_t LinkRenumberer::Place(const MessageIndexEntry& entry, uint32_t next_index) {
  int16_t stored = entry.ReplyToIndex.get();
  int16_t result = stored;
  // The private mail base never looks a link up.
  if (private_mail_) {
    changed_ = false;
    return result;
  }
  if (next_index > 0 && stored != -1) {
    const uint64_t found = slots_[Find(entry.ReplyToId.get())];
    result = found != 0 ? static_cast<int16_t>(IndexOfSlot(found)) : int16_t{-1};
  }
  changed_ = result != stored;
  if (next_index < kStorableIndexes) {
    const uint32_t id = entry.MessageId.get();
    const uint32_t at = Find(id);
    if (slots_[at] == 0) {  // the first entry of an id keeps its place
      slots_[at] = (uint64_t{id} << 16) | (next_index + 1);
      if (++used_ * 2 > slots_.size()) Grow();
    }
  }
  return result;
}

namespace {

// The line-by-line transfer, each line in its own critical region: what a
// board with a multitasker gets, so that no node is held off for longer than
// one line.
int64_t TransferTextByLine(qp::BufferedReader& from, qp::BufferedWriter* to, int32_t text_length, bool& verbatim) {
  TextLine line = qc::ZeroRecord<TextLine>();
  int64_t copied = 0;
  do {
    const int64_t at = from.Position();
    ReadTextLine(from, line);
    if (to) WriteTextLine(*to, line);
    // A line without its mark took one byte and is written as two or more.
    if (from.Position() - at != line.length + 2) verbatim = false;
    copied += line.length + 2;
  } while (copied < text_length);
  return copied;
}

// Without a multitasker the text moves in runs: a line stored with its mark
// is written back as the very bytes it was read as, so a run of such lines
// is copied whole, and only a line without its mark is rebuilt from the line
// buffer. The bytes are those of TransferTextByLine; the difference is that
// the lines are read where the reader's buffer holds them and a run goes out
// in one buffered call, with no copy of the text on the way.
// The mark, the length byte and 255 characters.
constexpr size_t kLongestLine = 2 + 255;

class TextRunCopier {
 public:
  TextRunCopier(qp::BufferedReader& from, qp::BufferedWriter* to) : from_(from), to_(to) {}

  int64_t Copy(int32_t text_length) {
    int64_t copied = 0;
    Look();
    do {
      if (Left() < kLongestLine) Look();
      if (Left() < 1) Missing(1);
      const uint8_t first = at_[0];
      if (first == kTextLineMark) {
        if (Left() < 2) Missing(2);
        const uint8_t length = at_[1];
        if (Left() < 2 + size_t{length}) Missing(2 + size_t{length});
        at_ += 2 + size_t{length};
        copied += length + 2;
      } else {
        WriteRun();
        BringLineUpToDate();
        ++at_;
        run_ = synced_ = at_;
        WriteRebuiltLine(first);
        verbatim_ = false;
        copied += first + 2;
      }
    } while (copied < text_length);
    // The message is done: its line buffer is not needed again.
    WriteRun();
    from_.Skip(static_cast<size_t>(at_ - begin_));
    return copied;
  }
  bool verbatim() const { return verbatim_; }

 private:
  size_t Left() const { return static_cast<size_t>(end_ - at_); }

  // Makes at least one whole line visible, unless the file ends first.
  // What was read is handed back first, its run written and what the line
  // buffer needs of it kept: the reader may move its bytes.
  void Look() {
    WriteRun();
    BringLineUpToDate();
    from_.Skip(static_cast<size_t>(at_ - begin_));
    const std::string_view view = from_.Peek(kLongestLine);
    begin_ = at_ = run_ = synced_ = reinterpret_cast<const uint8_t*>(view.data());
    end_ = begin_ + view.size();
  }

  // Fewer than `need` bytes in view: the reader is asked for more, and a
  // file that ends inside the line is error 100, as a line-by-line read
  // reports it.
  void Missing(size_t need) {
    Look();
    if (Left() < need) qp::ThrowDos(qp::kReadPastEnd, "read", from_.dos_name());
  }

  void WriteRun() {
    if (to_ && at_ > run_) to_->Write(run_, static_cast<size_t>(at_ - run_));
    run_ = at_;
  }

  // The line buffer as the board would hold it after the marked lines read
  // since it was last brought up to date: each overwrites its own length.
  // Needed only for a line without its mark, so only a copy that writes keeps it.
  void BringLineUpToDate() {
    if (!to_) return;
    for (const uint8_t* p = synced_; p < at_; p += 2 + size_t{p[1]}) std::memcpy(line_, p + 2, p[1]);
    synced_ = at_;
  }

  void WriteRebuiltLine(uint8_t length) {
    if (!to_) return;
    uint8_t stored[2 + sizeof line_];
    stored[0] = kTextLineMark;
    stored[1] = length;
    std::memcpy(stored + 2, line_, length);
    to_->Write(stored, 2 + size_t{length});
  }

  qp::BufferedReader& from_;
  qp::BufferedWriter* to_;
  uint8_t line_[255] = {};  // starts as zero bytes for every message
  // The bytes the reader shows: begin_ is where this copier started reading
  // in them, at_ the next line, run_ the first byte of the run not yet
  // written, synced_ the first line the line buffer has not seen.
  const uint8_t* begin_ = nullptr;
  const uint8_t* end_ = nullptr;
  const uint8_t* at_ = nullptr;
  const uint8_t* run_ = nullptr;
  const uint8_t* synced_ = nullptr;
  bool verbatim_ = true;  // every line so far stored with its mark
};

}  // namespace

int64_t TransferText(qp::BufferedReader& from, qp::BufferedWriter* to, int32_t text_length, bool* verbatim) {
  bool all_marked = true;
  int64_t copied = 0;
  // A reader whose buffer cannot show a whole line reads line by line too.
  if (qc::MultitaskerPresent() || from.capacity() < kLongestLine) {
    copied = TransferTextByLine(from, to, text_length, all_marked);
  } else {
    TextRunCopier copier(from, to);
    copied = copier.Copy(text_length);
    all_marked = copier.verbatim();
  }
  if (verbatim && !all_marked) *verbatim = false;
  return copied;
}

uint32_t CountLive(qp::BufferedReader& mix, uint32_t count) {
  mix.Seek(0);
  uint32_t live = 0;
  for (uint32_t i = 0; i < count; ++i) {
    MessageIndexEntry entry;
    mix.ReadExact(&entry, sizeof entry);
    live += IsLive(entry) ? 1 : 0;
  }
  return live;
}

namespace {

void SeekBrd(qp::BufferedReader& brd, const std::string& brd_name, int64_t position) {
  if (position < 0) qp::ThrowDos(qp::kReadPastEnd, "seek", brd_name);
  brd.Seek(position);
}

// Moves one message and renumbers its entry's positions; returns the bytes
// it occupies in the new .BRD.
int64_t CopyMessage(const CopySources& from, const CopyTargets& to, MessageIndexEntry& entry, PackTally& tally) {
  MessageHeader header;
  SeekBrd(from.brd, from.brd_name, entry.HeaderPos.get());
  ReadHeader(from.brd, header);
  SeekBrd(from.brd, from.brd_name, header.TextPos.get());
  const int64_t p = tally.new_size;
  // Positions are signed 32-bit in the records; a base that would grow past
  // them (only a corrupt one can) cannot be stored.
  if (p + static_cast<int64_t>(sizeof header) > INT32_MAX) qp::ThrowDos(qp::kDiskFull, "write", from.new_brd_name);
  // Where the header and its text already lie where the copy puts them, the
  // copy repeats the stored bytes, provided every line carries its mark.
  if (entry.HeaderPos.get() != p || header.TextPos.get() != p + static_cast<int64_t>(sizeof header)) {
    tally.in_place = false;
  }
  entry.HeaderPos.set(static_cast<int32_t>(p));
  header.TextPos.set(static_cast<int32_t>(p + sizeof header));
  if (to.new_brd) WriteHeader(*to.new_brd, header);
  const int64_t bytes = static_cast<int64_t>(sizeof header) +
                        TransferText(from.brd, to.new_brd, header.TextLength.get(), &tally.in_place);
  tally.new_size += bytes;
  return bytes;
}

// Stores an entry of the new index: its link renumbered, then handed to
// the new .MIX and to whoever follows the pack.
void StoreEntry(const CopyTargets& to, LinkRenumberer& links, MessageIndexEntry& entry, int64_t message_bytes,
                PackTally& tally) {
  entry.ReplyToIndex.set(links.Place(entry, tally.kept));
  if (links.changed()) {
    ++tally.relinked;
    tally.in_place = false;
  }
  if (to.new_mix) to.new_mix->Write(&entry, sizeof entry);
  if (to.kept) to.kept(entry, message_bytes);
  ++tally.kept;
}

// The one copy pass behind the pack, its dry run and the packer's decision;
// `stop_when_moved` ends it at the first entry that would not stay as it is.
PackTally CopyPass(const CopySources& from, const CopyTargets& to, uint32_t count, bool private_mail,
                   Trimmer* trimmer, const PackProgress& progress, bool stop_when_moved) {
  PackTally tally;
  tally.entries = count;
  LinkRenumberer links(private_mail, count);
  from.mix.Seek(0);
  for (uint32_t i = 0; i < count && !(stop_when_moved && !tally.in_place); ++i) {
    MessageIndexEntry entry;
    from.mix.ReadExact(&entry, sizeof entry);
    if (trimmer && trimmer->Take(entry)) ++tally.trimmed;
    if (IsLive(entry)) {
      const int64_t bytes = CopyMessage(from, to, entry, tally);
      StoreEntry(to, links, entry, bytes, tally);
    } else {
      tally.in_place = false;  // dropped
    }
    if (progress && (i + 1) % kProgressStep == 0) progress(i + 1, count);
  }
  return tally;
}

}  // namespace

PackTally CopyLiveMessages(const CopySources& from, const CopyTargets& to, uint32_t count, bool private_mail,
                           Trimmer* trimmer, const PackProgress& progress) {
  return CopyPass(from, to, count, private_mail, trimmer, progress, false);
}

bool PackChangesNothing(const CopySources& from, uint32_t count, int64_t surplus, bool private_mail,
                        int64_t brd_size, int64_t mix_size) {
  if (static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(MessageIndexEntry)) != mix_size) return false;
  Trimmer trimmer(surplus);
  const PackTally tally = CopyPass(from, CopyTargets{}, count, private_mail, &trimmer, {}, true);
  return tally.LeavesUnchanged(brd_size, mix_size);
}

PackPackedBase::PackPackedBase(bool private_mail, int64_t surplus, const CopyTargets& to)
    : trimmer_(surplus), links_(private_mail), to_(to) {}

void PackPackedBase::Add(MessageIndexEntry entry, int64_t message_bytes) {
  ++tally_.entries;
  if (trimmer_.Take(entry)) {
    ++tally_.trimmed;
    tally_.in_place = false;
    return;
  }
  // Every entry of a packed base is live, its message where the new .BRD
  // holds it and written with its marks: the copy moves it to the running
  // end unchanged.
  if (entry.HeaderPos.get() != tally_.new_size) tally_.in_place = false;
  entry.HeaderPos.set(static_cast<int32_t>(tally_.new_size));
  tally_.new_size += message_bytes;
  StoreEntry(to_, links_, entry, message_bytes, tally_);
}


namespace {

constexpr int64_t kIndexEntrySize = sizeof(MessageIndexEntry);

// The surplus the trimming of a pack must drop, by the packer's rule.
int64_t SurplusOf(uint32_t entries, uint32_t live, int32_t max_messages) {
  return TrimmingApplies(entries, max_messages) ? TrimSurplus(live, max_messages) : 0;
}

// A kept entry of the new index and the bytes of its message: what a later
// pack of the same base in the same run starts from.
using KeptEntries = std::vector<std::pair<MessageIndexEntry, int64_t>>;

// What the run's packs of one base have left so far.
struct BaseChain {
  size_t taken = 0;          // listings of the base forecast so far
  size_t still_to_come = 0;  // listings of the base after the current one
  PackForecast last;         // the forecast of the last listing taken
  bool replaced = false;     // a pack of this run replaced the pair
  KeptEntries kept;          // the pair the last pack left, while a later listing needs it
};

void HostFailed(PackForecast& f, PackForecast::Kind kind, const qp::DosError& error, const std::string& file) {
  f.kind = kind;
  f.error = error;
  f.failed_file = file;
}

// A lookup that fails is not "not there": the file is named, and the base
// goes unforecast.
struct LookupFailed {};
bool LookUp(PackForecast& f, const std::string& dos_path, bool (*present)(std::string_view)) {
  try {
    return present(dos_path);
  } catch (const qp::DosError& error) {
    HostFailed(f, PackForecast::Kind::kUnreadable, error, dos_path);
    throw LookupFailed{};
  }
}

// For the pair, a file that is there but cannot be looked at counts as
// there: opening it then says what the pack meets.
bool PairFilePresent(const std::string& dos_path) {
  try {
    return qp::FilePresent(dos_path);
  } catch (const qp::DosError&) {
    return true;
  }
}

// A pass over the base that writes nothing, fed to the forecast's copy.
struct Readers {
  qp::BufferedReader& mix;
  qp::BufferedReader& brd;
  const std::string& brd_name;
  const std::string& new_brd_name;
  CopySources sources() const { return CopySources{mix, brd, brd_name, new_brd_name}; }
};

// Records what the copy keeps when a later listing of the base needs it.
CopyTargets KeepingFor(BaseChain& chain, KeptEntries& into) {
  CopyTargets to;
  if (chain.still_to_come > 0) {
    to.kept = [&into](const MessageIndexEntry& entry, int64_t bytes) { into.emplace_back(entry, bytes); };
  }
  return to;
}

// A pack that passes the base over changes nothing of it.
void PassedOver(PackForecast& f) {
  f.dead = f.trimmed = f.renumbered = 0;
  f.kept = f.entries;
  f.packed_brd_size = f.brd_size;
  f.packed_mix_size = f.mix_size;
}

void TakeTally(PackForecast& f, const PackTally& tally) {
  f.kept = tally.kept;
  f.renumbered = tally.relinked;
  f.packed_brd_size = tally.new_size;
  f.packed_mix_size = static_cast<int64_t>(tally.kept) * kIndexEntrySize;
}

// The pass of the first pack over the open pair: the packer's own decision
// to leave it alone, else its copy, writing nothing.
void ForecastCopy(PackForecast& f, int32_t max_messages, qp::DosFile& brd, qp::DosFile& mix,
                  const std::string& new_brd_name, BaseChain& chain, bool index_only) {
  const bool private_mail = IsPrivateMailStem(f.stem);
  qp::BufferedReader mix_in(mix);
  qp::BufferedReader brd_in(brd);
  const Readers readers{mix_in, brd_in, brd.dos_name(), new_brd_name};
  f.live = CountLive(mix_in, f.entries);
  f.dead = f.entries - f.live;
  const int64_t surplus = SurplusOf(f.entries, f.live, max_messages);
  // The trimming marks the old index before the copy: its count stands
  // even when the copy then stops.
  {
    Trimmer count(surplus);
    mix_in.Seek(0);
    for (uint32_t i = 0; i < f.entries && !count.done(); ++i) {
      MessageIndexEntry entry;
      mix_in.ReadExact(&entry, sizeof entry);
      if (count.Take(entry)) ++f.trimmed;
    }
  }
  if (index_only) {
    // A pack that trims never leaves the pair as it is.
    f.marks_in_place = f.trimmed > 0;
    return;
  }
  f.unchanged = PackChangesNothing(readers.sources(), f.entries, surplus, private_mail, f.brd_size, f.mix_size);
  f.marks_in_place = !f.unchanged && f.trimmed > 0;
  if (f.unchanged && chain.still_to_come == 0) {
    // Every entry kept where it stands: no copy needed to know its figures.
    f.kind = PackForecast::Kind::kUnchanged;
    f.kept = f.entries;
    f.packed_brd_size = f.brd_size;
    f.packed_mix_size = f.mix_size;
    return;
  }
  KeptEntries kept;
  try {
    Trimmer trimmer(surplus);
    const PackTally tally =
        CopyLiveMessages(readers.sources(), KeepingFor(chain, kept), f.entries, private_mail, &trimmer, {});
    TakeTally(f, tally);
  } catch (const qp::DosError& error) {
    f.kind = PackForecast::Kind::kStops;
    f.stop_code = error.code();
    f.stop_place = error.place();
    return;
  }
  f.kind = f.unchanged ? PackForecast::Kind::kUnchanged : PackForecast::Kind::kPacked;
  chain.kept = std::move(kept);
}

// The first pack of a base in the run: the pair as the night finds it, once
// the marker of an interrupted replacement is acted on.
void ForecastFirstPack(const std::string& msgs_path, PackForecast& f, int32_t max_messages, BaseChain& chain,
                       bool index_only = false) {
  const BaseFiles base{msgs_path + f.stem};
  try {
    // The marker as the packer sees it: an entry, a link not followed. The
    // work files matter only beside it.
    const bool marker = LookUp(f, base.marker(), qp::EntryPresent);
    const bool pk1 = marker && LookUp(f, base.pk1(), qp::FilePresent);
    const bool pk2 = marker && LookUp(f, base.pk2(), qp::FilePresent);
    f.marker = StateOfReplacement(marker, pk1, pk2);
  } catch (const LookupFailed&) {
    return;
  }
  f.pair = PairTheNextPackSees(base, f.marker);
  if (!PairFilePresent(f.pair.brd) && !PairFilePresent(f.pair.mix)) {
    f.kind = PackForecast::Kind::kNoFiles;
    return;
  }
  // The pack opens the .BRD for writing and passes the base over when that
  // fails; the night's proof opens the .MIX of every base it does not pass
  // over for writing, and a failure there stops the run before it changes
  // anything.
  qp::DosFile brd, mix;
  try {
    brd = qp::DosFile::Open(f.pair.brd, qp::OpenMode::kRead);
  } catch (const qp::DosError& error) {
    f.skipped = true;
    return HostFailed(f, PackForecast::Kind::kSkipped, error, f.pair.brd);
  }
  try {
    f.skipped = qp::RefusesWriting(f.pair.brd);
    if (f.skipped) {
      f.kind = PackForecast::Kind::kSkipped;
      f.brd_size = brd.Size();
      // What the base holds, for those who show it; the pack never opens it.
      if (PairFilePresent(f.pair.mix)) {
        mix = qp::DosFile::Open(f.pair.mix, qp::OpenMode::kRead);
        f.mix_size = mix.Size();
        f.entries = static_cast<uint32_t>(f.mix_size / kIndexEntrySize);
        qp::BufferedReader reader(mix);
        f.live = CountLive(reader, f.entries);
      }
      PassedOver(f);
      return;
    }
  } catch (const qp::DosError& error) {
    if (f.skipped) return PassedOver(f);  // the figures of a base passed over are only shown
    return HostFailed(f, PackForecast::Kind::kUnreadable, error, f.pair.brd);
  }
  try {
    mix = qp::DosFile::Open(f.pair.mix, qp::OpenMode::kRead);
    f.refuses_run = qp::RefusesWriting(f.pair.mix);
  } catch (const qp::DosError& error) {
    return HostFailed(f, PackForecast::Kind::kRefused, error, f.pair.mix);
  }
  // A base the pack does not pass over has its work names proven before the
  // night's first change, by the same look: what stands there must go.
  for (const std::string& work : {base.pk1(), base.pk2(), base.marker()}) {
    if (index_only) break;
    try {
      qp::ProveOwnEntryRemovable(work);
    } catch (const qp::DosError&) {
      f.work_in_the_way = qp::FullDosPath(work);
      break;
    }
  }
  f.brd_size = brd.Size();
  f.mix_size = mix.Size();
  f.entries = static_cast<uint32_t>(f.mix_size / kIndexEntrySize);
  try {
    ForecastCopy(f, max_messages, brd, mix, qp::FullDosPath(base.pk1()), chain, index_only);
  } catch (const qp::DosError& error) {
    // The host failed a read before the copy: the pack meets the same.
    f.kind = PackForecast::Kind::kStops;
    f.stop_code = error.code();
    f.stop_place = error.place();
  }
  chain.replaced = f.kind == PackForecast::Kind::kPacked;
}

// A later pack of the same base: the pair the one before it left, which is
// the old pair when that one left it alone.
void ForecastLaterPack(PackForecast& f, int32_t max_messages, BaseChain& chain) {
  const PackForecast& last = chain.last;
  f.marker = last.marker;
  f.pair = last.pair;
  f.kind = last.kind;
  f.skipped = last.skipped;
  f.refuses_run = last.refuses_run;
  f.work_in_the_way = last.work_in_the_way;
  f.error = last.error;
  f.failed_file = last.failed_file;
  f.stop_code = last.stop_code;
  f.stop_place = last.stop_place;
  if (last.kind == PackForecast::Kind::kSkipped) {
    f.brd_size = last.brd_size;
    f.mix_size = last.mix_size;
    f.entries = last.entries;
    f.live = last.live;
    PassedOver(f);
    return;
  }
  if (last.kind != PackForecast::Kind::kPacked && last.kind != PackForecast::Kind::kUnchanged) return;
  f.brd_size = last.packed_brd_size;
  f.mix_size = last.packed_mix_size;
  f.entries = f.live = last.kept;
  const int64_t surplus = SurplusOf(f.entries, f.live, max_messages);
  KeptEntries kept;
  const CopyTargets to = KeepingFor(chain, kept);
  PackPackedBase pack(IsPrivateMailStem(f.stem), surplus, to);
  for (const auto& [entry, bytes] : chain.kept) pack.Add(entry, bytes);
  const PackTally& tally = pack.tally();
  TakeTally(f, tally);
  f.trimmed = tally.trimmed;
  f.unchanged = tally.LeavesUnchanged(f.brd_size, f.mix_size);
  f.kind = f.unchanged ? PackForecast::Kind::kUnchanged : PackForecast::Kind::kPacked;
  // Until a pack replaced the pair, the trimming marks the night's own .MIX.
  f.marks_in_place = !chain.replaced && !f.unchanged && f.trimmed > 0;
  chain.replaced = chain.replaced || !f.unchanged;
  chain.kept = std::move(kept);
}

bool Reaches(const PackForecast& f) {
  return f.kind == PackForecast::Kind::kPacked || f.kind == PackForecast::Kind::kUnchanged ||
         f.kind == PackForecast::Kind::kSkipped;
}

}  // namespace

std::optional<int64_t> BoardPackForecast::reclaimed() const {
  if (refused) return 0;
  if (stops_at) return std::nullopt;
  int64_t bytes = 0;
  for (const PackForecast& f : listings) {
    if (Reaches(f)) bytes += f.reclaimed();
  }
  return bytes;
}

bool TrimmingMarksInPlace(const std::string& msgs_path, const PackListing& listing) {
  PackForecast f;
  f.stem = BaseStem(listing.base_name);
  if (!IsPackableStem(f.stem)) return false;
  BaseChain chain;
  ForecastFirstPack(msgs_path, f, listing.max_messages, chain, true);
  // What the night keeps rests on this answer: a host call that failed on
  // the way is the caller's error, never a "no". Only a missing file is an
  // answer (the pack passes the base over, or its proof stops the run).
  using Kind = PackForecast::Kind;
  if (f.kind == Kind::kStops) throw qp::DosError(*f.stop_code, f.stop_place);
  if (f.error && (f.kind == Kind::kUnreadable || f.error->code() != qp::kFileNotFound)) throw *f.error;
  return f.marks_in_place && f.kind != Kind::kSkipped && f.kind != Kind::kRefused;
}

BoardPackForecast ForecastPack(const std::string& msgs_path, const std::vector<PackListing>& listings,
                               bool list_readable) {
  BoardPackForecast board;
  board.refused = !list_readable;
  std::map<std::string, BaseChain> chains;
  for (const PackListing& listing : listings) ++chains[BaseStem(listing.base_name)].still_to_come;
  for (const PackListing& listing : listings) {
    PackForecast f;
    f.stem = BaseStem(listing.base_name);
    BaseChain& chain = chains[f.stem];
    --chain.still_to_come;
    if (!IsPackableStem(f.stem)) {
      f.kind = PackForecast::Kind::kNotAName;
    } else {
      f.earlier = chain.taken++;
      if (f.earlier == 0) {
        ForecastFirstPack(msgs_path, f, listing.max_messages, chain);
      } else {
        ForecastLaterPack(f, listing.max_messages, chain);
      }
      chain.last = f;
      if (chain.still_to_come == 0) chain.kept = KeptEntries();
    }
    if (f.kind == PackForecast::Kind::kRefused || f.refuses_run || !f.work_in_the_way.empty()) board.refused = true;
    if (f.kind == PackForecast::Kind::kStops && !board.stops_at) board.stops_at = board.listings.size();
    board.listings.push_back(std::move(f));
  }
  return board;
}

}  // namespace qs
