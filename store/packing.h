#pragma once
// The decisions of a pack: which names may be packed, what is live, which
// entries the trimming clears, how reply links renumber and how much text a
// message carries. The packer and the checker's dry run both call these, so
// what the checker predicts is what the packer does.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/dosfile.h"
#include "store/msgbase.h"

namespace qs {

// A base name as the packer uses it: upper case ("email" is the private mail base).
std::string BaseStem(std::string_view base_name);
bool IsPrivateMailStem(std::string_view stem);
// A name the packer may open, erase and replace: a DOS file name without an
// extension, so that nothing it names reaches outside the MSGS directory.
bool IsPackableStem(std::string_view stem);

// A message: Active set and a header position.
bool IsLive(const MessageIndexEntry& entry);

// Trimming is considered only when the .MIX holds more entries than a
// limit that is not 0; the live entries are then counted.
bool TrimmingApplies(uint32_t entry_count, int32_t max_messages);
// How many live messages the trimming must drop (0 when within the limit).
int64_t TrimSurplus(uint32_t live_count, int32_t max_messages);

// The trimming pass, one entry at a time from the oldest: takes the oldest
// unprotected live entries until the surplus is met. Entries without a header
// are left alone (the copy drops them anyway), so an interrupted pack run
// again trims no more than one run would.
class Trimmer {
 public:
  explicit Trimmer(int64_t surplus) : surplus_(surplus) {}
  bool done() const { return surplus_ <= 0; }
  // True when the entry is trimmed: its Active flag is then cleared in place.
  bool Take(MessageIndexEntry& entry);

 private:
  int64_t surplus_;
};

// Renumbers reply links into the new index. A reply points at the first
// entry of the new index with the MessageId it replies to; only entries
// already copied count, so a reply to a dropped, later or missing message
// gets -1, as does a new index that does not fit the 16-bit field.
class LinkRenumberer {
 public:
  explicit LinkRenumberer(bool private_mail) : private_mail_(private_mail) {}
  // The ReplyToIndex to store for an entry about to become new entry
  // `next_index`; then records that entry. The private mail base and the
  // first entry of a base keep their value, and so does -1.
  int16_t Place(const MessageIndexEntry& entry, uint32_t next_index);
  // True when the last Place changed the stored value.
  bool changed() const { return changed_; }

 private:
  bool private_mail_;
  bool changed_ = false;
  std::unordered_map<uint32_t, uint32_t> first_index_of_id_;
};

// Moves a message's text lines: whole lines until at least text_length
// bytes have gone (always one line). The line buffer starts as zero bytes, so
// a malformed line can only repeat characters of this message. With no
// writer it only reads (the dry run). Returns the bytes the copy occupies.
int64_t TransferText(qp::BufferedReader& from, qp::BufferedWriter* to, int32_t text_length);

}  // namespace qs
