#pragma once
// The decisions of a pack: which names may be packed, what is live, which
// entries the trimming clears, how reply links renumber and how much text a
// message carries; and, made of them, the forecast of a whole pack. The
// packer calls these, and so do the check, the stats and the keep step
// through the forecast, so what they predict is what the packer does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "store/msgbase.h"

namespace qs {

// A base name as the packer uses it: upper case ("email" is the private mail base).
std::string BaseStem(std::string_view base_name);
bool IsPrivateMailStem(std::string_view stem);
// A name the packer may open, erase and replace: a DOS file name without an
// extension, so that nothing it names reaches outside the MSGS directory.
bool IsPackableStem(std::string_view stem);

// What the marker (B.PKR) of an interrupted replacement means, read from
// which of the base's work files still stand beside it. The packer acts on
// it and the checker forecasts from it.
enum class Replacement {
  kNone,         // no marker
  kNotStarted,   // marker, .PK1 and .PK2: no rename happened, the old pair is the base
  kMixPending,   // marker, no .PK1: the new .BRD is in place, .PK2 still to go over the .MIX
  kBrdPending,   // marker and .PK1 without .PK2: the new .MIX is in place, .PK1 still to go
  kOnlyMarker,   // marker alone: both renames done, the marker was not yet removed
};
Replacement StateOfReplacement(bool marker, bool pk1, bool pk2);

// The files of one base, all beside each other: `f` is the MSGS path and
// the stem ("C:\\BBS\\MSGS\\GENERAL"). The work names are the packer's: B.PK1
// is the new .BRD, B.PK2 the new .MIX and B.PKR the marker of a replacement.
struct BaseFiles {
  std::string f;
  std::string brd() const { return f + ".BRD"; }
  std::string mix() const { return f + ".MIX"; }
  std::string pk1() const { return f + ".PK1"; }
  std::string pk2() const { return f + ".PK2"; }
  std::string marker() const { return f + ".PKR"; }
  // Second names of the old pair while the new one takes its place, so that
  // the old can be put back when a node came in at the last moment.
  std::string old_brd() const { return f + ".PK3"; }
  std::string old_mix() const { return f + ".PK4"; }
};

// The pair the next full run packs, once it has acted on the marker: the
// work file a half-done replacement still renames in place of its target,
// the old pair otherwise.
struct PairFiles {
  std::string brd, mix;
};
PairFiles PairTheNextPackSees(const BaseFiles& base, Replacement state);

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
  explicit LinkRenumberer(bool private_mail) : LinkRenumberer(private_mail, 0) {}
  // With room for `entries` ids from the start, so a large base is not rehashed as it goes.
  LinkRenumberer(bool private_mail, uint32_t entries);
  // The ReplyToIndex to store for an entry about to become new entry
  // `next_index`; then records that entry. The private mail base and the
  // first entry of a base keep their value, and so does -1.
  int16_t Place(const MessageIndexEntry& entry, uint32_t next_index);
  // Only an index the 16-bit field can hold is worth recording: the map then
  // holds at most this many ids, whatever the size of the base.
  static constexpr uint32_t kStorableIndexes = INT16_MAX + 1;
  // True when the last Place changed the stored value.
  bool changed() const { return changed_; }

 private:
  // The first new index of each id, in one flat table of open addressing:
  // a slot holds the id and the index + 1 (0 is a free slot), and at most
  // half of the slots are taken. Its room is made once for the base.
  uint32_t Find(uint32_t id) const;  // the slot of id, or the free slot where it goes
  void Grow();

  bool private_mail_;
  bool changed_ = false;
  std::vector<uint64_t> slots_;
  uint32_t used_ = 0;
  int shift_ = 0;  // 64 less the bits of a slot number
};

// Live entries among the first `count` of the index, read from its start.
uint32_t CountLive(qp::BufferedReader& mix, uint32_t count);

// What a copy pass did, or in a dry run would do.
struct PackTally {
  uint32_t entries = 0;   // in the old index
  uint32_t kept = 0;      // copied into the new index
  uint32_t trimmed = 0;   // dropped to meet the limit (by this pass's trimmer)
  uint32_t relinked = 0;  // kept entries whose ReplyToIndex changed
  int64_t new_size = 0;   // bytes of the new .BRD
  // Every entry kept at its own place: each header where it stood, its text
  // right behind it and stored as the copy writes it, no link changed and
  // nothing trimmed or dropped. With sizes that match the pair's, the pack
  // would write back exactly the bytes the base holds.
  bool in_place = true;
  bool LeavesUnchanged(int64_t brd_size, int64_t mix_size) const {
    return in_place && kept == entries && new_size == brd_size &&
           static_cast<int64_t>(entries) * static_cast<int64_t>(sizeof(MessageIndexEntry)) == mix_size;
  }
};

// Called every `kProgressStep` entries with the entries done and the total.
using PackProgress = std::function<void(uint32_t done, uint32_t total)>;
constexpr uint32_t kProgressStep = 1000;

// The copy: every entry of the old index in order; each live one has its
// header and lines moved to the end of the new .BRD and its entry appended
// to the new index with HeaderPos, TextPos and ReplyToIndex renumbered.
// Without writers nothing is written (the dry run); `trimmer`, when given,
// trims as the entries go by, for a dry run that may not mark the old index.
// `brd_name` names the .BRD in errors; a position below zero is error 100,
// as is reading past its end.
struct CopySources {
  qp::BufferedReader& mix;
  qp::BufferedReader& brd;
  const std::string& brd_name;
  const std::string& new_brd_name;
};
// `kept`, when set, sees every entry of the new index as it is stored, with
// the bytes its message occupies in the new .BRD: what a later pack of the
// same base in the same run starts from (PackPackedBase).
struct CopyTargets {
  qp::BufferedWriter* new_brd = nullptr;
  qp::BufferedWriter* new_mix = nullptr;
  std::function<void(const MessageIndexEntry& entry, int64_t message_bytes)> kept = nullptr;
};
PackTally CopyLiveMessages(const CopySources& from, const CopyTargets& to, uint32_t count, bool private_mail,
                           Trimmer* trimmer, const PackProgress& progress);

// The dry run cut short for the packer's decision: true when packing the
// pair would write back exactly its bytes, so that it can be left alone.
// It stops reading at the first entry the pack would change. `surplus` is
// what the trimming must drop (TrimSurplus, or 0 when it does not apply).
bool PackChangesNothing(const CopySources& from, uint32_t count, int64_t surplus, bool private_mail,
                        int64_t brd_size, int64_t mix_size);

// A second pack of a base that the same run has just packed (a board list
// that names it twice), fed with the entries the first pack stored: that
// pair is already compact, so only the trimming and the links can change.
class PackPackedBase {
 public:
  PackPackedBase(bool private_mail, int64_t surplus, const CopyTargets& to);
  void Add(MessageIndexEntry entry, int64_t message_bytes);
  const PackTally& tally() const { return tally_; }

 private:
  Trimmer trimmer_;
  LinkRenumberer links_;
  const CopyTargets& to_;
  PackTally tally_;
};

// Moves a message's text lines: whole lines until at least text_length
// bytes have gone (always one line). The line buffer starts as zero bytes, so
// a malformed line can only repeat characters of this message. With no
// writer it only reads (the dry run). Returns the bytes the copy occupies;
// `verbatim`, when given, is cleared if a line was not stored with its mark
// (the copy then differs from what was read).
int64_t TransferText(qp::BufferedReader& from, qp::BufferedWriter* to, int32_t text_length,
                     bool* verbatim = nullptr);


// The forecast of a whole pack: what the next `duskwork 1 p` does to every
// listing of the board list, computed by the calls the packer itself makes.
// quarnell-check, quarnell-stats and the keep step read it, so what each of
// them says is what the pack then does.

// One listing of a base, in the order the pack takes them.
struct PackListing {
  std::string base_name;     // BaseName as stored ("email" for private mail)
  int32_t max_messages = 0;  // 0: no limit
};

// What the pack does to one listing.
struct PackForecast {
  enum class Kind {
    kNotAName,    // not a plain DOS file name: "Can't Open message base file", passed over
    kNoFiles,     // neither file yet: passed over
    kSkipped,     // a .BRD that does not open for writing: "Can't Open message base file", passed over
    kRefused,     // a .MIX that does not open: the run stops before it changes anything
    kUnreadable,  // a file of the base could not be looked up: `error` and `failed_file` say which
    kStops,       // the pack stops on this base with a run-time error (`stop_code`)
    kUnchanged,   // the pack would write back the very bytes: the pair is left alone
    kPacked,      // the pair is replaced by its packed copy
  };
  Kind kind = Kind::kNoFiles;
  std::string stem;
  // The marker of an interrupted replacement as the night finds it, and the
  // pair that the next full run packs once it has acted on it.
  Replacement marker = Replacement::kNone;
  PairFiles pair;
  size_t earlier = 0;  // listings of the same base the pack takes before this one

  // Of the pair this listing's pack meets: for a later listing, the pair the
  // one before it left (compact, every entry a message).
  uint32_t entries = 0;     // whole entries of the .MIX
  uint32_t live = 0;        // messages
  uint32_t dead = 0;        // entries the copy drops (deleted, or without a header)
  uint32_t trimmed = 0;     // live messages cleared to meet MaxMessages
  uint32_t kept = 0;
  uint32_t renumbered = 0;  // kept entries whose ReplyToIndex changes
  int64_t brd_size = 0, mix_size = 0;
  int64_t packed_brd_size = 0, packed_mix_size = 0;
  bool skipped = false;    // kSkipped: the pack passes the base over
  bool unchanged = false;  // kUnchanged
  // The trimming clears entries of the .MIX the night starts from, in place
  // (before any copy of the base replaced it).
  bool marks_in_place = false;
  // A .MIX that refuses writing: the night's proof stops the run before it
  // changes anything, though the base itself could be read.
  bool refuses_run = false;
  // A work name of the base (.PK1, .PK2, the marker) where something stands
  // that the pack cannot remove and make afresh (a directory, a read-only
  // file): the night's proof stops the run before it changes anything. The
  // DOS name, empty when none.
  std::string work_in_the_way;
  // kStops: the error number and its place. The trimming is then already written.
  std::optional<int> stop_code;
  std::string stop_place;
  // kSkipped, kRefused, kUnreadable: what the host said, and of which file.
  std::optional<qp::DosError> error;
  std::string failed_file;

  // The bytes this listing's pack gives back: 0 for a base it does not replace.
  int64_t reclaimed() const { return brd_size + mix_size - packed_brd_size - packed_mix_size; }
};

struct BoardPackForecast {
  std::vector<PackForecast> listings;  // one for each listing, in the same order
  // The run stops before it changes anything (a .MIX that does not open
  // for writing, a work name taken, or a board list that cannot be read).
  bool refused = false;
  // The listing at which the pack stops with a run-time error; the listings
  // after it are not packed that night, and of those before it only the
  // ones the packer had committed are.
  std::optional<size_t> stops_at;
  // What the whole pack gives back: nothing when it is refused; unknown
  // (none) when it stops part-way.
  std::optional<int64_t> reclaimed() const;
};

// Forecasts the pack of `listings` (the private mail first, then BOARDS.DAT
// in order) over the bases in `msgs_path` ("C:\\BBS\\MSGS\\"). A base the
// list names again is forecast on what the pack of its earlier listing
// leaves. `list_readable` false: the board list could not be read, and the
// run stops before it packs anything. Opens every file for reading only.
BoardPackForecast ForecastPack(const std::string& msgs_path, const std::vector<PackListing>& listings,
                               bool list_readable = true);

// Whether the pack of `listing`, taken on the pair as the night finds it,
// clears entries of that .MIX in place: the forecast's trimming without its
// copy (marks_in_place). A later listing of a base that an earlier one left
// alone trims the same file, and its own answer here says so; one after an
// earlier pack that replaced the pair answers as if it came first, which
// only errs on the side of a change in place. A host call that fails, other
// than on a missing file, is thrown as its DosError.
bool TrimmingMarksInPlace(const std::string& msgs_path, const PackListing& listing);

}  // namespace qs
