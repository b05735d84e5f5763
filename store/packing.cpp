#include "store/packing.h"

#include <algorithm>
#include <cstring>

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

}  // namespace qs
