#include "store/packing.h"

#include <algorithm>
#include <cstring>

#include "common/recordfile.h"
#include "common/text.h"
#include "platform/doserror.h"
#include "platform/dospath.h"

namespace qs {

std::string BaseStem(std::string_view base_name) { return qc::UpperCaseText(base_name); }

bool IsPrivateMailStem(std::string_view stem) { return stem == "EMAIL"; }

bool IsPackableStem(std::string_view stem) {
  if (stem.empty()) return false;
  // IsDosName already refuses blanks and separators; the explicit list keeps
  // the rule standing whatever that check admits. A dot would make B.BRD a
  // name with two extensions.
  if (stem.find_first_of(" \\/:.") != std::string_view::npos) return false;
  return qp::IsDosName(stem);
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

int16_t LinkRenumberer::Place(const MessageIndexEntry& entry, uint32_t next_index) {
  int16_t stored = entry.ReplyToIndex.get();
  int16_t result = stored;
  if (!private_mail_ && next_index > 0 && stored != -1) {
    auto found = first_index_of_id_.find(entry.ReplyToId.get());
    result = (found != first_index_of_id_.end() && found->second <= INT16_MAX)
                 ? static_cast<int16_t>(found->second)
                 : int16_t{-1};
  }
  changed_ = result != stored;
  first_index_of_id_.try_emplace(entry.MessageId.get(), next_index);
  return result;
}

int64_t TransferText(qp::BufferedReader& from, qp::BufferedWriter* to, int32_t text_length) {
  TextLine line = qc::ZeroRecord<TextLine>();
  int64_t copied = 0;
  do {
    ReadTextLine(from, line);
    if (to) WriteTextLine(*to, line);
    copied += line.length + 2;
  } while (copied < text_length);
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

// Moves one message and renumbers its entry's positions.
void CopyMessage(const CopySources& from, const CopyTargets& to, MessageIndexEntry& entry, PackTally& tally) {
  MessageHeader header;
  SeekBrd(from.brd, from.brd_name, entry.HeaderPos.get());
  ReadHeader(from.brd, header);
  SeekBrd(from.brd, from.brd_name, header.TextPos.get());
  const int64_t p = tally.new_size;
  // Positions are signed 32-bit in the records; a base that would grow past
  // them (only a corrupt one can) cannot be stored.
  if (p + static_cast<int64_t>(sizeof header) > INT32_MAX) qp::ThrowDos(qp::kDiskFull, "write", from.new_brd_name);
  entry.HeaderPos.set(static_cast<int32_t>(p));
  header.TextPos.set(static_cast<int32_t>(p + sizeof header));
  if (to.new_brd) WriteHeader(*to.new_brd, header);
  tally.new_size += static_cast<int64_t>(sizeof header) + TransferText(from.brd, to.new_brd, header.TextLength.get());
}

}  // namespace

PackTally CopyLiveMessages(const CopySources& from, const CopyTargets& to, uint32_t count, bool private_mail,
                           Trimmer* trimmer, const PackProgress& progress) {
  PackTally tally;
  tally.entries = count;
  LinkRenumberer links(private_mail);
  from.mix.Seek(0);
  for (uint32_t i = 0; i < count; ++i) {
    MessageIndexEntry entry;
    from.mix.ReadExact(&entry, sizeof entry);
    if (trimmer && trimmer->Take(entry)) ++tally.trimmed;
    if (IsLive(entry)) {
      CopyMessage(from, to, entry, tally);
      entry.ReplyToIndex.set(links.Place(entry, tally.kept));
      tally.relinked += links.changed() ? 1 : 0;
      if (to.new_mix) to.new_mix->Write(&entry, sizeof entry);
      ++tally.kept;
    }
    if (progress && (i + 1) % kProgressStep == 0) progress(i + 1, count);
  }
  return tally;
}

}  // namespace qs
