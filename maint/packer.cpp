// Packing the message bases.
//
// Crash rule: a base is never without its files, and a run never puts work
// files over a pair that the board may have changed since they were made.
// Each base is copied into two work files, B.PK1 (the new .BRD) and B.PK2
// (the new .MIX). The bases are committed in groups (up to kGroupBases, or
// fewer when their work files pass kGroupBytes): the work files of the group
// are flushed; the marker B.PKR of each is then created and the directory
// flushed once, so that a marker is on disk only beside complete work files;
// then, base by base, B.PK1 is renamed over B.BRD and B.PK2 over B.MIX. The
// markers of the replaced bases are removed when every base is packed, after
// one flush of the directory that puts all their renames on the disk. What a
// crash leaves is
// read from which files stand beside a marker (qs::StateOfReplacement), by
// every full run before it packs and by a pack before it starts on a base:
//
//   - first, the old pair's second names B.PK3 (of the .BRD) and B.PK4 (of
//     the .MIX), see "Nodes" below. B.PK3 there: the old pair is put back:
//     each second name is removed where its work file still stands beside
//     the marker (that rename did not happen, the file is the old one) and
//     renamed over the new file otherwise; the directory is flushed, the
//     marker removed and flushed, then the work files. B.PK4 alone: the new
//     pair was kept and its second names were going; it is removed, and the
//     rules below go on.
//   - marker, .PK1 and .PK2: no rename happened. The old pair is whole and
//     is the board's truth (the board may have worked on it for a day since),
//     so the marker is removed and flushed first, then the work files, and
//     the base is packed afresh when the run packs.
//   - marker, no .PK1: the new .BRD is in place; .PK2 is renamed over .MIX.
//   - marker and .PK1 without .PK2: the new .MIX is in place (the renames
//     reached the disk out of order); .PK1 is renamed over .BRD.
//   - the marker alone: both renames are done; the marker is removed.
//   - work files without a marker: the crash came before the marker; they
//     are stale and the next pack of the base creates them afresh.
//
// The flushes are those this needs and no more: the two work files' data of
// each base, before their names can stand in for the pair; the directory
// once a group, after its markers, so that each marker is on disk before
// either rename of its base is; and, once all bases are packed, the
// directory again, so that every rename is on disk before any marker's
// removal can be. Committing a group at once costs the disk one journal
// commit where a base at a time cost three: the first flush of the group
// commits the creation and the blocks of all its work files, and the
// others find them committed. A group stays small enough that its open
// work files and their unflushed bytes are no burden. The renames need no flush of their own: until that last
// flush a marker stands on the disk beside them, and whichever of a base's
// two renames reached the disk, the rules above finish it or, when neither
// did, keep the old pair, which is then whole on the disk. (The next base's
// marker flush puts the earlier renames on the disk as well, as they are
// entries of the same directory.) The marker is empty, so its contents need
// no flush, and its removal needs none: a marker left beside no work files
// means both renames were done. A removal that completes a crashed run's
// replacement is flushed (a rare path), and so is the one before a base
// that the board list names twice gets its work files again in the same
// run, so that a marker is never on disk beside work files that are not
// complete.
//
// Nodes: a node may open a base while the night packs it. A write lease on
// the old pair (maint/liveguard.h), taken before the first read of it and
// held until the new pair is in place, shows it: refused, the base is left
// as it is; broken, the node waits in its open until the night lets go,
// which it does at the next thousand messages or step of the run: the base's
// work files are removed (before its marker exists) or it is settled as a
// crash before the renames (after), and the node goes on with the old pair.
// For the last moment, the group's old pairs get second names (hard links
// B.PK3 and B.PK4, made with the markers and flushed with them) before the
// renames; a node that came in between the last look and the renames waits
// on the old pair, which is put back: B.PK4 renamed over the .MIX, then
// B.PK3 over the .BRD. A pair that stays has B.PK3 removed, then B.PK4.
// Those orders are what the rule above reads, given that a file system
// puts one directory's changes on the disk in the order they were made
// (a journal does); where the host makes no links, the renames go without
// the second look. The night's own reads and writes of the old pair go
// through the one open it leased: a second open would break the lease.
//
// The trimming marks entries in the old .MIX in place before the copy:
// those stay trimmed whatever happens next, and running the pack again trims
// no further. A base that the pack would write back byte for byte as it is
// (nothing dead, nothing to trim, no link to renumber, no gap to close) is
// left alone: no work file, no flush, its stamps unchanged.

#include "maint/packer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/recordfile.h"
#include "common/text.h"
#include "maint/liveguard.h"
#include "maint/sysoplog.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "platform/dospath.h"
#include "platform/hostaccess.h"
#include "platform/lease.h"
#include "store/msgbase.h"
#include "store/nightplan.h"
#include "store/packing.h"

namespace qm {
namespace {

constexpr uint8_t kSquare = 254;  // the filled square of the PC character set
constexpr uint32_t kEntriesPerChunk = 2048;
constexpr int64_t kEntrySize = sizeof(qs::MessageIndexEntry);

using qs::BaseFiles;

void RemoveMarkerDurably(const BaseFiles& base) {
  qp::EraseOwnEntry(base.marker());
  qp::SyncDirectoryOf(base.marker());
}

// What the old pair's second names say (see the crash rule): true when the
// old pair was put back and the base is settled. A work file still beside
// the marker means that its rename did not happen, so the pair's file of that
// name is the old one and its second name merely goes.
bool SettleSecondNames(const BaseFiles& base) {
  const bool old_brd = qp::EntryPresent(base.old_brd());
  const bool old_mix = qp::EntryPresent(base.old_mix());
  if (!old_brd) {
    // The new pair was kept and its second names were going.
    if (old_mix) qp::EraseOwnEntry(base.old_mix());
    return false;
  }
  if (old_mix) {
    if (qp::EntryPresent(base.pk2())) {
      qp::EraseOwnEntry(base.old_mix());
    } else {
      qp::RenameFile(base.old_mix(), base.mix());
    }
  }
  if (qp::EntryPresent(base.pk1())) {
    qp::EraseOwnEntry(base.old_brd());
  } else {
    qp::RenameFile(base.old_brd(), base.brd());
  }
  qp::SyncDirectoryOf(base.brd());
  // The marker goes before the work files: beside it they would read as
  // renames still to be done.
  RemoveMarkerDurably(base);
  for (const std::string& work : {base.pk1(), base.pk2()}) {
    if (qp::EntryPresent(work)) qp::EraseOwnEntry(work);
  }
  return true;
}

// Acts on what a crash left beside a marker, by the crash rule above.
void ResolveInterruptedReplacement(const BaseFiles& base) {
  if (SettleSecondNames(base)) return;
  // The marker is ours: a link planted under its name is an entry like any
  // other, never followed.
  const qs::Replacement state =
      qs::StateOfReplacement(qp::EntryPresent(base.marker()), qp::FilePresent(base.pk1()), qp::FilePresent(base.pk2()));
  switch (state) {
    case qs::Replacement::kNone:
      return;
    case qs::Replacement::kNotStarted:
      // The marker goes first: work files gone from beside a marker would
      // read as renames done.
      RemoveMarkerDurably(base);
      qp::EraseFile(base.pk1());
      qp::EraseFile(base.pk2());
      return;
    case qs::Replacement::kMixPending:
      qp::RenameFile(base.pk2(), base.mix());
      break;
    case qs::Replacement::kBrdPending:
      qp::RenameFile(base.pk1(), base.brd());
      break;
    case qs::Replacement::kOnlyMarker:
      break;
  }
  qp::SyncDirectoryOf(base.brd());
  RemoveMarkerDurably(base);
}

// The work files and the markers, each created in one place.
qp::DosFile CreateNewBrd(const BaseFiles& base) { return qp::DosFile::CreateFresh(base.pk1()); }
qp::DosFile CreateNewMix(const BaseFiles& base) { return qp::DosFile::CreateFresh(base.pk2()); }

// The marker stays until RetireMarkers.
void ReplacePair(const BaseFiles& base) {
  qp::RenameFile(base.pk1(), base.brd());
  qp::RenameFile(base.pk2(), base.mix());
}

// Reads the whole .MIX in chunks and hands each entry, oldest first, to
// `visit`, which returns true when it changed the entry; the changed span of
// a chunk is written back in place with one write.
template <typename Visit>
void VisitIndex(qp::DosFile& mix, uint32_t count, Visit visit) {
  std::string chunk;
  for (uint32_t first = 0; first < count;) {
    const uint32_t n = std::min(kEntriesPerChunk, count - first);
    chunk.resize(static_cast<size_t>(n) * kEntrySize);
    mix.Seek(first * kEntrySize);
    mix.ReadExact(chunk.data(), chunk.size());
    uint32_t changed_from = n, changed_to = 0;
    for (uint32_t k = 0; k < n; ++k) {
      qs::MessageIndexEntry entry;
      std::memcpy(&entry, chunk.data() + k * kEntrySize, kEntrySize);
      if (!visit(entry)) continue;
      std::memcpy(chunk.data() + k * kEntrySize, &entry, kEntrySize);
      changed_from = std::min(changed_from, k);
      changed_to = k + 1;
    }
    if (changed_to > changed_from) {
      mix.Seek((first + changed_from) * kEntrySize);
      mix.Write(chunk.data() + changed_from * kEntrySize, (changed_to - changed_from) * kEntrySize);
    }
    first += n;
  }
}

// Buffers larger than the layer's default: the old .BRD is read and the new
// one written in few large system calls; together well under a megabyte.
constexpr size_t kTextBuffer = 256 * 1024;
constexpr size_t kIndexBuffer = 64 * 1024;

// The buffers of every base of a run, taken once: a board of a thousand
// small bases does not take and give back its buffers a thousand times.
struct PackBuffers {
  std::vector<char> brd_in = std::vector<char>(kTextBuffer);
  std::vector<char> mix_in = std::vector<char>(kIndexBuffer);
  std::vector<char> brd_out = std::vector<char>(kTextBuffer);
  std::vector<char> mix_out = std::vector<char>(kIndexBuffer);
};

// What the trimming must drop, counted once for the decision and the trim.
int64_t TrimSurplusOf(qp::DosFile& mix, uint32_t count, int32_t max_messages, PackBuffers& buffers) {
  if (!qs::TrimmingApplies(count, max_messages)) return 0;
  qp::BufferedReader reader(mix, buffers.mix_in);
  return qs::TrimSurplus(qs::CountLive(reader, count), max_messages);
}

void TrimToLimit(qp::DosFile& mix, uint32_t count, int64_t surplus) {
  qs::Trimmer trimmer(surplus);
  if (trimmer.done()) return;
  VisitIndex(mix, count, [&](qs::MessageIndexEntry& entry) { return trimmer.Take(entry); });
}

// The progress of the base being packed, erased when it is done, also when
// the copy fails, so the run-time error line does not land behind it.
struct ProgressLine {
  Screen& screen;
  bool shown = false;
  void Show(const std::string& text) {
    screen.Progress(text);
    shown = true;
  }
  void End() {
    if (shown) screen.EndProgress();
    shown = false;
  }
  ~ProgressLine() {
    try {
      End();
    } catch (...) {  // already unwinding from the copy's own failure
    }
  }
};

// The new .BRD is handed to the disk a few megabytes at a time while the
// copy goes on, so that the flush before the replacement has little left to
// wait for, and the cache it takes stays a few megabytes; the files are the
// same either way.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(qp::DosFile& file) : file_(file), started_(file.Position()) {}
  // Starts the writes of what has reached the file since the last start,
  // once that is at least `step` bytes.
  void Advance(int64_t step = kStep) {
    const int64_t written = file_.Position();
    if (written - started_ < step) return;
    file_.StartWriteback(started_, written - started_);
    // What was handed to the disk two steps earlier is most likely written
    // by now: its pages go back to the cache for the next blocks (pages not
    // yet written stay).
    file_.DropCached(dropped_, previous_ - dropped_);
    dropped_ = previous_;
    previous_ = started_;
    started_ = written;
  }
  void Finish() { Advance(1); }

 private:
  static constexpr int64_t kStep = 2 * 1024 * 1024;
  qp::DosFile& file_;
  int64_t started_;
  int64_t previous_ = started_;
  int64_t dropped_ = started_;
};

// Copies the live messages of the old pair into the work files, showing how
// far it got on a long base. The .BRD is read through the reader of the dry
// run, so that a small base is read once.
void CopyIntoWorkFiles(qp::BufferedReader& brd_in, qp::DosFile& mix, qp::DosFile& pk1, qp::DosFile& pk2,
                       uint32_t count, bool private_mail, Screen& screen, PackBuffers& buffers,
                       const std::function<void()>& look_for_nodes) {
  qp::BufferedReader mix_in(mix, buffers.mix_in);
  qp::BufferedWriter pk1_out(pk1, buffers.brd_out);
  qp::BufferedWriter pk2_out(pk2, buffers.mix_out);
  EarlyWriteback writeback(pk1);
  EarlyWriteback index_writeback(pk2);
  ProgressLine line{screen};
  auto progress = [&](uint32_t done, uint32_t total) {
    look_for_nodes();
    writeback.Advance();
    line.Show(qc::NumberText(static_cast<int32_t>(done)) + " of " + qc::NumberText(static_cast<int32_t>(total)) +
              " messages");
  };
  qs::CopyLiveMessages({mix_in, brd_in, brd_in.dos_name(), pk1.dos_name()}, {&pk1_out, &pk2_out}, count,
                       private_mail, nullptr, progress);
  line.End();
  pk1_out.Flush();
  pk2_out.Flush();
  // Both files go to the disk at once; the flushes then wait for both together.
  writeback.Finish();
  index_writeback.Finish();
}

// The packer's own dry run, before it writes anything: true when the pack
// would give back the very bytes of the pair.
bool PairStaysAsItIs(qp::DosFile& brd, qp::BufferedReader& brd_in, qp::DosFile& mix, uint32_t count,
                     int64_t surplus, bool private_mail, PackBuffers& buffers) {
  qp::BufferedReader mix_in(mix, buffers.mix_in);
  return qs::PackChangesNothing({mix_in, brd_in, brd.dos_name(), brd.dos_name()}, count, surplus, private_mail,
                                brd.Size(), mix.Size());
}

struct PackOf {
  uint32_t count;    // whole entries of the .MIX
  int64_t surplus;   // what the trimming drops
  bool private_mail;
};

// A base whose work files are complete, open, and not yet flushed.
// The old pair stays open under the guard until the new one is in its place.
struct PreparedBase {
  BaseFiles base;
  qp::DosFile pk1;
  qp::DosFile pk2;
  qp::DosFile brd;
  qp::DosFile mix;
  PairGuard guard;
};

// A node came into the base being packed: its pack is given up.
struct NodeCameIn {};

constexpr size_t kGroupBases = 32;
constexpr int64_t kGroupBytes = 32 * 1024 * 1024;

// What one run of the packer remembers across its bases: the group of
// prepared bases not yet committed, and the bases it replaced, whose
// markers still stand (ReplacePair).
struct PackRun {
  PackBuffers buffers;
  std::vector<PreparedBase> group;
  int64_t group_bytes = 0;
  std::vector<BaseFiles> marked;
  Screen* screen = nullptr;
  std::vector<std::string> left;  // the lines of the bases left for the next night

  bool InGroup(const BaseFiles& base) const {
    return std::any_of(group.begin(), group.end(), [&](const PreparedBase& p) { return p.base.f == base.f; });
  }
  void Forget(const BaseFiles& base) {
    std::erase_if(marked, [&](const BaseFiles& other) { return other.f == base.f; });
  }
};

enum class Left { kNodeInIt, kNodeCameIn };

void LeaveBase(PackRun& run, const BaseFiles& base, Left why) {
  const size_t cut = base.f.find_last_of('\\');
  const std::string stem = cut == std::string::npos ? base.f : base.f.substr(cut + 1);
  const std::string line = "Base " + stem + " left for the next night: a node " +
                           (why == Left::kNodeInIt ? "has it open" : "opened it during the pack");
  if (run.screen != nullptr) run.screen->Line(line);
  run.left.push_back(line);
}

void EraseWorkFiles(const BaseFiles& base) {
  for (const std::string& work : {base.pk1(), base.pk2()}) {
    if (qp::EntryPresent(work)) qp::EraseOwnEntry(work);
  }
}

// Gives up a prepared base that no marker stands beside yet.
void GiveUp(PreparedBase& prepared, PackRun& run) {
  prepared.pk1 = qp::DosFile();
  prepared.pk2 = qp::DosFile();
  EraseWorkFiles(prepared.base);
  prepared.guard.LetGo();
  LeaveBase(run, prepared.base, Left::kNodeCameIn);
}

// A node that opens a base of the group waits only until the next record of
// the copy: the base is given up and the node goes on with the old pair.
void LetGoWhereNodesCameIn(PackRun& run) {
  std::erase_if(run.group, [&](PreparedBase& prepared) {
    if (!prepared.guard.NodeCameIn()) return false;
    run.group_bytes -= prepared.pk1.Position() + prepared.pk2.Position();
    GiveUp(prepared, run);
    return true;
  });
}

// The old pair gets second names before the new one takes its place, so
// that it can be put back. False where the host makes no links.
bool NameOldPair(PreparedBase& prepared) {
  if (!prepared.brd.AddFreshName(prepared.base.old_brd())) return false;
  if (prepared.mix.AddFreshName(prepared.base.old_mix())) return true;
  qp::EraseOwnEntry(prepared.base.old_brd());
  return false;
}

// The markers of bases that are committed together. They are empty, and
// only whether each stands matters, so they are names of one empty file
// where the host allows it (hard links): a group then makes one new file for
// its markers instead of one a base, which on a large board is much of the
// file system's work of a night. Each name still stands and goes by itself.
// Where the host makes no link, each marker is a file of its own.
void CreateMarkers(const std::vector<PreparedBase>& group) {
  qp::DosFile first;
  bool links = true;
  for (const PreparedBase& prepared : group) {
    if (first.is_open() && links) {
      if (first.AddFreshName(prepared.base.marker())) continue;
      links = false;
    }
    qp::DosFile marker = qp::DosFile::CreateFresh(prepared.base.marker());
    if (first.is_open()) {
      marker.Close();
    } else {
      first = std::move(marker);
    }
  }
  first.Close();
}

// One prepared base in its pair's place, looking for a node before and
// after the renames (the crash rule).
void PutInPlace(PreparedBase& prepared, bool second_names, PackRun& run) {
  const BaseFiles& base = prepared.base;
  if (prepared.guard.NodeInNow()) {
    // As after a crash before the renames: the old pair stays.
    ResolveInterruptedReplacement(base);
    prepared.guard.LetGo();
    LeaveBase(run, base, Left::kNodeCameIn);
    return;
  }
  ReplacePair(base);
  run.marked.push_back(base);
  if (second_names) {
    if (prepared.guard.NodeInNow()) {
      // The node opened the old pair between the last look and the renames
      // and waits on it: the old pair goes back under its names.
      qp::RenameFile(base.old_mix(), base.mix());
      qp::RenameFile(base.old_brd(), base.brd());
      LeaveBase(run, base, Left::kNodeCameIn);
    } else {
      qp::EraseOwnEntry(base.old_brd());
      qp::EraseOwnEntry(base.old_mix());
    }
  }
  prepared.guard.LetGo();
  prepared.brd.Close();
  prepared.mix.Close();
}

// Puts every prepared base of the group in its pair's place, by the crash rule.
void CommitGroup(PackRun& run) {
  if (run.group.empty()) return;
  for (PreparedBase& prepared : run.group) {
    prepared.pk1.Sync();
    prepared.pk2.Sync();
    prepared.pk1.Close();
    prepared.pk2.Close();
  }
  LetGoWhereNodesCameIn(run);
  if (run.group.empty()) return;
  CreateMarkers(run.group);
  std::vector<bool> second_names;
  for (PreparedBase& prepared : run.group) second_names.push_back(NameOldPair(prepared));
  qp::SyncDirectoryOf(run.group.front().base.marker());
  for (size_t i = 0; i < run.group.size(); ++i) PutInPlace(run.group[i], second_names[i], run);
  run.group.clear();
  run.group_bytes = 0;
}

// The pack proper: trims the old index and copies into the work files, which
// join the group that is committed together.
void PrepareItsPack(const BaseFiles& base, qp::DosFile& brd, qp::BufferedReader& brd_in, qp::DosFile& mix,
                    const PackOf& pack, Screen& screen, PackRun& run, PairGuard& guard) {
  // At every step and every thousand messages: a node in this base stops
  // its pack, one in a base of the group gives that one up.
  const auto look_for_nodes = [&] {
    if (guard.NodeCameIn()) throw NodeCameIn{};
    LetGoWhereNodesCameIn(run);
  };
  look_for_nodes();
  qp::DosFile pk1 = CreateNewBrd(base);
  qp::DosFile pk2 = CreateNewMix(base);
  // The work files become the base by a rename: they must belong to whoever
  // owned the old pair, or a run as root locks the board out of its base.
  qp::AdoptModeAndOwner(pk1, base.brd());
  qp::AdoptModeAndOwner(pk2, base.mix());

  look_for_nodes();
  TrimToLimit(mix, pack.count, pack.surplus);
  CopyIntoWorkFiles(brd_in, mix, pk1, pk2, pack.count, pack.private_mail, screen, run.buffers, look_for_nodes);
  look_for_nodes();

  run.group_bytes += pk1.Position() + pk2.Position();
  run.group.push_back({base, std::move(pk1), std::move(pk2), std::move(brd), std::move(mix), std::move(guard)});
  if (run.group.size() >= kGroupBases || run.group_bytes >= kGroupBytes) CommitGroup(run);
}

// Every base is packed: one flush puts all their renames on the disk, and
// then their markers may go.
void RetireMarkers(const PackRun& run) {
  if (run.marked.empty()) return;
  qp::SyncDirectoryOf(run.marked.front().marker());
  for (const BaseFiles& base : run.marked) qp::EraseOwnEntry(base.marker());
}

// The board's line for a base the pack passes over, and below it, when the
// base is not simply one with no message files yet, what stood in the way:
// the line alone is harmless, the line and a problem need the sysop.
void ShowBaseNotOpened(Screen& screen, const std::string& problem) {
  screen.Line("Can't Open message base file");
  if (!problem.empty()) screen.Problem(problem + "; this base was not packed");
}

// Why a base's .BRD did not open for reading and writing; empty for a base
// with no message files yet (neither file is there).
std::string WhyBaseDidNotOpen(const BaseFiles& base, const qp::DosError& error) {
  const std::string brd = qp::FullDosPath(base.brd());
  if (error.code() == qp::kFileNotFound || error.code() == qp::kPathNotFound) {
    try {
      if (!qp::EntryPresent(base.mix())) return {};
    } catch (const qp::DosError&) {
      return {};
    }
    return brd + " is missing beside its index " + qp::FullDosPath(base.mix());
  }
  try {
    if (std::string why = qp::WhyFileRefused(base.brd(), qp::OpenMode::kReadWrite); !why.empty()) {
      return brd + " " + why;
    }
  } catch (const qp::DosError&) {
  }
  return brd + " cannot be opened: " + qp::DosErrorReason(error);
}

void PackBase(const std::string& name, int32_t max_messages, const std::string& path, Screen& screen,
              PackRun& run) {
  std::string stem = qs::BaseStem(name);
  if (!qs::IsPackableStem(stem)) {
    ShowBaseNotOpened(screen, name.empty() ? std::string("a board of BOARDS.DAT has no base name")
                                           : "the base name \"" + name + "\" is not a plain DOS file name");
    return;
  }
  BaseFiles base{path + stem};
  // A base that the board list names again is packed on what its first
  // listing left, so that one is committed first.
  if (run.InGroup(base)) CommitGroup(run);
  qp::DosFile brd;
  try {
    brd = qp::DosFile::Open(base.brd(), qp::OpenMode::kReadWrite);
  } catch (const qp::DosError& error) {
    ShowBaseNotOpened(screen, WhyBaseDidNotOpen(base, error));
    return;
  }
  // What a crash left is settled before work files could be created afresh
  // beside its marker.
  // A base that the board list names twice finds its own marker of this
  // run here, and settles it the same way.
  if (qp::EntryPresent(base.marker())) {
    brd.Close();
    ResolveInterruptedReplacement(base);
    run.Forget(base);
    brd = qp::DosFile::Open(base.brd(), qp::OpenMode::kReadWrite);
  }
  qp::DosFile mix = qp::DosFile::Open(base.mix(), qp::OpenMode::kReadWrite);
  // Held from before the first read until the new pair is in place.
  PairGuard guard;
  if (!guard.Take(brd, mix)) {
    brd.Close();
    mix.Close();
    LeaveBase(run, base, Left::kNodeInIt);
    return;
  }
  const uint32_t count = static_cast<uint32_t>(mix.Size() / kEntrySize);
  const bool private_mail = qs::IsPrivateMailStem(stem);
  const int64_t surplus = TrimSurplusOf(mix, count, max_messages, run.buffers);
  qp::BufferedReader brd_in(brd, run.buffers.brd_in);
  if (PairStaysAsItIs(brd, brd_in, mix, count, surplus, private_mail, run.buffers)) {
    brd.Close();
    mix.Close();
    return;
  }
  try {
    PrepareItsPack(base, brd, brd_in, mix, {count, surplus, private_mail}, screen, run, guard);
  } catch (const NodeCameIn&) {
    // Its work files are closed as the copy unwound; no marker stands beside them.
    EraseWorkFiles(base);
    guard.LetGo();
    LeaveBase(run, base, Left::kNodeCameIn);
  }
}

void AppendPackingNote(const std::string& sysop_log, const std::vector<std::string>& left) {
  qp::DosFile log = qp::DosFile::OpenAppend(sysop_log);
  for (const std::string& line : left) log.Write(line + "\r\n");
  log.Write("Message bases packed via DUSKWORK.EXE\r\n");
  log.Close();
}

}  // namespace

void PackListedBases(const std::vector<qs::ListedBase>& bases, const PackPaths& paths, Screen& screen) {
  const std::string square(2, static_cast<char>(kSquare));
  screen.TextColour(12);
  screen.Line("");
  screen.Line(square + " Packing all bases " + square);
  screen.TextColour(10);
  PackRun run;
  run.screen = &screen;
  for (const qs::ListedBase& listed : bases) {
    screen.Line(listed.board == 0 ? std::string("Packing Private Mail")
                                  : "Packing Board #" + std::to_string(static_cast<uint64_t>(listed.board)));
    PackBase(listed.base_name, listed.max_messages, paths.msgs_path, screen, run);
  }
  qc::RecordFile<qs::BoardRecord>::Open(paths.gfiles_path + qs::kBoardsFile, qp::OpenMode::kRead).Close();
  CommitGroup(run);
  RetireMarkers(run);

  screen.TextColour(5);
  AppendPackingNote(paths.sysop_log, run.left);
  screen.Line("");
}

void PackAllBases(const PackPaths& paths, Screen& screen) {
  PackListedBases(qs::BasesThePackTakes(paths.gfiles_path), paths, screen);
}

void FinishInterruptedPacks(const std::vector<qs::ListedBase>& bases, const PackPaths& paths) {
  for (const qs::ListedBase& base : bases) ResolveInterruptedReplacement(BaseFiles{paths.msgs_path + base.base_name});
}

void FinishInterruptedPacks(const PackPaths& paths) {
  FinishInterruptedPacks(qs::BasesWithMarkers(paths.msgs_path), paths);
}

namespace {

// Where the pack of this run works, from the system record.
PackPaths PackPathsOf(const RunContext& ctx) {
  PackPaths paths;
  paths.msgs_path = ctx.status.MsgsPath.str();
  paths.gfiles_path = ctx.status.GfilesPath.str();
  paths.sysop_log = CurrentLogName(ctx.status.TrapPath.str(), ctx.node_char);
  return paths;
}

}  // namespace

void PackMessageBases(RunContext& ctx) {
  const PackPaths paths = PackPathsOf(ctx);
  if (const qs::StepPlan* interrupted = qs::FindPlan(ctx.plans, qs::NightStep::kInterruptedPacks)) {
    FinishInterruptedPacks(interrupted->bases, paths);
  }
  if (const qs::StepPlan* packing = qs::FindPlan(ctx.plans, qs::NightStep::kPacking)) {
    PackListedBases(packing->bases, paths, ctx.screen);
  }
}

}  // namespace qm
