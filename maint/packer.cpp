// Packing the message bases.
//
// Crash rule: a base is never without its files and never a new .BRD beside
// an old .MIX. Each base is copied into two work files, B.PK1 (the new .BRD)
// and B.PK2 (the new .MIX); when both are complete and on disk, the marker
// B.PKR is written and flushed, then B.PK1 is renamed over B.BRD and B.PK2
// over B.MIX, the directory is flushed and the marker removed. A crash before
// the marker leaves the old pair (and stale work files that the next pack
// recreates); a crash after it leaves a marker that FinishInterruptedPacks,
// run on every full run, completes. The trimming marks entries in the old
// .MIX in place before the copy: those stay trimmed whatever happens next,
// and running the pack again trims no further.

#include "maint/packer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/recordfile.h"
#include "common/text.h"
#include "platform/dirsearch.h"
#include "platform/doserror.h"
#include "platform/dosfile.h"
#include "store/msgbase.h"
#include "store/packing.h"

namespace qm {
namespace {

constexpr uint8_t kSquare = 254;  // the filled square of the PC character set
constexpr uint32_t kEntriesPerChunk = 2048;
constexpr int64_t kEntrySize = sizeof(qs::MessageIndexEntry);

// The files of one base, all beside each other: F is path + the upper-cased name.
struct BaseFiles {
  std::string f;
  std::string brd() const { return f + ".BRD"; }
  std::string mix() const { return f + ".MIX"; }
  std::string pk1() const { return f + ".PK1"; }
  std::string pk2() const { return f + ".PK2"; }
  std::string marker() const { return f + ".PKR"; }
};

// Presence is asked of the file itself, not of a directory listing, so that
// a failing lookup stops the run instead of passing for "not there".
bool FilePresent(const std::string& dos_path) {
  try {
    qp::DosFile::Open(dos_path, qp::OpenMode::kRead).Close();
    return true;
  } catch (const qp::DosError& error) {
    if (error.code() != qp::kFileNotFound) throw;
    return false;
  }
}

// A work file that is gone was renamed by the run that crashed.
void RenameIfPresent(const std::string& from, const std::string& to) {
  try {
    qp::RenameFile(from, to);
  } catch (const qp::DosError& error) {
    if (error.code() != qp::kFileNotFound || FilePresent(from)) throw;
  }
}

// The second half of a replacement whose work files were complete: whatever
// of it a crash left undone.
void CompleteReplacement(const BaseFiles& base) {
  RenameIfPresent(base.pk1(), base.brd());
  RenameIfPresent(base.pk2(), base.mix());
  qp::SyncDirectoryOf(base.brd());
  qp::EraseFile(base.marker());
  qp::SyncDirectoryOf(base.brd());
}

void WriteMarker(const BaseFiles& base) {
  qp::DosFile marker = qp::DosFile::CreateFresh(base.marker());
  marker.Sync();
  marker.Close();
  qp::SyncDirectoryOf(base.marker());
}

// Reads the whole .MIX in chunks and hands each entry, oldest first, to
// `visit`, which returns true when it changed the entry; changed entries are
// written back in place, one by one.
template <typename Visit>
void VisitIndex(qp::DosFile& mix, uint32_t count, Visit visit) {
  std::string chunk;
  for (uint32_t first = 0; first < count;) {
    uint32_t n = std::min(kEntriesPerChunk, count - first);
    chunk.resize(static_cast<size_t>(n) * kEntrySize);
    mix.Seek(first * kEntrySize);
    mix.ReadExact(chunk.data(), chunk.size());
    for (uint32_t k = 0; k < n; ++k) {
      qs::MessageIndexEntry entry;
      std::memcpy(&entry, chunk.data() + k * kEntrySize, kEntrySize);
      if (!visit(entry)) continue;
      mix.Seek((first + k) * kEntrySize);
      mix.Write(&entry, sizeof entry);
    }
    first += n;
  }
}

void TrimToLimit(qp::DosFile& mix, uint32_t count, int32_t max_messages) {
  if (!qs::TrimmingApplies(count, max_messages)) return;
  qp::BufferedReader reader(mix);
  qs::Trimmer trimmer(qs::TrimSurplus(qs::CountLive(reader, count), max_messages));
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
// wait for; the files are the same either way.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(qp::DosFile& file) : file_(file), started_(file.Position()) {}
  // Starts the writes of what has reached the file since the last start,
  // once that is at least `step` bytes.
  void Advance(int64_t step = kStep) {
    const int64_t written = file_.Position();
    if (written - started_ < step) return;
    file_.StartWriteback(started_, written - started_);
    started_ = written;
  }
  void Finish() { Advance(1); }

 private:
  static constexpr int64_t kStep = 2 * 1024 * 1024;
  qp::DosFile& file_;
  int64_t started_;
};

// Buffers larger than the layer's default: the old .BRD is read and the new
// one written in few large system calls; together well under a megabyte.
constexpr size_t kTextBuffer = 256 * 1024;

// Copies the live messages of the old pair into the work files, showing how
// far it got on a long base.
void CopyIntoWorkFiles(qp::DosFile& brd, qp::DosFile& mix, qp::DosFile& pk1, qp::DosFile& pk2, uint32_t count,
                       bool private_mail, Screen& screen) {
  qp::BufferedReader brd_in(brd, kTextBuffer);
  qp::BufferedReader mix_in(mix);
  qp::BufferedWriter pk1_out(pk1, kTextBuffer);
  qp::BufferedWriter pk2_out(pk2);
  EarlyWriteback writeback(pk1);
  EarlyWriteback index_writeback(pk2);
  ProgressLine line{screen};
  auto progress = [&](uint32_t done, uint32_t total) {
    writeback.Advance();
    line.Show(qc::NumberText(static_cast<int32_t>(done)) + " of " + qc::NumberText(static_cast<int32_t>(total)) +
              " messages");
  };
  qs::CopyLiveMessages({mix_in, brd_in, brd.dos_name(), pk1.dos_name()}, {&pk1_out, &pk2_out}, count, private_mail,
                       nullptr, progress);
  line.End();
  pk1_out.Flush();
  pk2_out.Flush();
  // Both files go to the disk at once; the flushes then wait for both together.
  writeback.Finish();
  index_writeback.Finish();
}

void PackBase(const std::string& name, int32_t max_messages, const std::string& path, Screen& screen) {
  std::string stem = qs::BaseStem(name);
  if (!qs::IsPackableStem(stem)) {
    screen.Line("Can't Open message base file");
    return;
  }
  BaseFiles base{path + stem};
  qp::DosFile brd;
  try {
    brd = qp::DosFile::Open(base.brd(), qp::OpenMode::kReadWrite);
  } catch (const qp::DosError&) {
    screen.Line("Can't Open message base file");
    return;
  }
  // A replacement a crash interrupted is finished before its work files
  // could be created afresh over the complete new pair.
  if (FilePresent(base.marker())) {
    brd.Close();
    CompleteReplacement(base);
    brd = qp::DosFile::Open(base.brd(), qp::OpenMode::kReadWrite);
  }
  qp::DosFile mix = qp::DosFile::Open(base.mix(), qp::OpenMode::kReadWrite);
  qp::DosFile pk1 = qp::DosFile::CreateFresh(base.pk1());
  qp::DosFile pk2 = qp::DosFile::CreateFresh(base.pk2());
  // The work files become the base by a rename: they must belong to whoever
  // owned the old pair, or a run as root locks the board out of its base.
  qp::AdoptModeAndOwner(pk1, base.brd());
  qp::AdoptModeAndOwner(pk2, base.mix());

  uint32_t count = static_cast<uint32_t>(mix.Size() / kEntrySize);
  TrimToLimit(mix, count, max_messages);
  CopyIntoWorkFiles(brd, mix, pk1, pk2, count, qs::IsPrivateMailStem(stem), screen);

  pk1.Sync();
  pk2.Sync();
  pk1.Close();
  pk2.Close();
  brd.Close();
  mix.Close();
  WriteMarker(base);
  CompleteReplacement(base);
}

qs::BoardRecord ReadBoard(const std::string& boards_dat, uint32_t i) {
  auto boards = qc::RecordFile<qs::BoardRecord>::Open(boards_dat, qp::OpenMode::kRead);
  qs::BoardRecord board = boards.Read(i);
  boards.Close();
  return board;
}

void AppendPackingNote(const std::string& sysop_log) {
  qp::DosFile log = qp::DosFile::OpenAppend(sysop_log);
  log.Write("Message bases packed via DUSKWORK.EXE\r\n");
  log.Close();
}

}  // namespace

void PackAllBases(const PackPaths& paths, Screen& screen) {
  const std::string square(2, static_cast<char>(kSquare));
  screen.TextColour(12);
  screen.Line("");
  screen.Line(square + " Packing all bases " + square);
  screen.TextColour(10);
  screen.Line("Packing Private Mail");
  PackBase("email", 0, paths.msgs_path, screen);

  const std::string boards_dat = paths.gfiles_path + "boards.dat";
  auto boards = qc::RecordFile<qs::BoardRecord>::Open(boards_dat, qp::OpenMode::kRead);
  uint32_t board_count = boards.Count();
  boards.Close();
  for (uint32_t i = 0; i < board_count; ++i) {
    qs::BoardRecord board = ReadBoard(boards_dat, i);
    screen.Line("Packing Board #" + std::to_string(static_cast<uint64_t>(i) + 1));
    PackBase(board.BaseName.str(), board.MaxMessages.get(), paths.msgs_path, screen);
  }
  qc::RecordFile<qs::BoardRecord>::Open(boards_dat, qp::OpenMode::kRead).Close();

  screen.TextColour(5);
  AppendPackingNote(paths.sysop_log);
  screen.Line("");
}

void FinishInterruptedPacks(const PackPaths& paths) {
  for (const qp::DirEntry& marker : qp::FindEntries(paths.msgs_path + "*.PKR", qp::kAttrAll)) {
    std::string stem = marker.name.substr(0, marker.name.size() - 4);
    if (!qs::IsPackableStem(stem)) continue;
    CompleteReplacement(BaseFiles{paths.msgs_path + stem});
  }
}

}  // namespace qm
