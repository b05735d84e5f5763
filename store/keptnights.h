#pragma once
// The kept nights: what a night run with --keep left in the home directory
// so that it can be undone, shared by duskwork (which keeps and undoes) and
// the check (which lists them).
//
// NIGHTS\1 is the newest night, NIGHTS\2 the one before, up to NIGHTS\9.
// Each holds its list NIGHT.LST and the kept files, named by their place in
// the list (00000003.KEP). A night is built under NIGHTS\NEW and becomes
// NIGHTS\1 by one rename; a night that goes is first renamed NIGHTS\OLD.
// Both names are left-overs of an interrupted run wherever they are found.
// A night's directory also holds NIGHT.END, the room its end is written
// into, and while an undo is under way, UNDO.GO.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

inline constexpr char kNightsDirectory[] = "NIGHTS";
inline constexpr char kNightList[] = "NIGHT.LST";
inline constexpr char kUndoMarker[] = "UNDO.GO";
inline constexpr char kBuildingNight[] = "NEW";
inline constexpr char kRetiredNight[] = "OLD";
inline constexpr int kMostKeptNights = 9;

// What a file was like at one moment; `exists` false for a file not there.
struct FileState {
  static constexpr int64_t kUnknown = -1;
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  // The change time, which no writer can set back: kUnknown where the
  // state was taken after one of our own links or renames of the file.
  int64_t ctime_ns = kUnknown;
  // Of the whole file, where stamps alone cannot tell a later write (whole
  // seconds, or a change time not known).
  std::optional<uint64_t> checksum;
  uint64_t links = 0;  // names of the inode now (not kept in a list)

  // Size and stamp: what tells that someone has written the file.
  bool SameContentStamp(const FileState& other) const {
    return exists == other.exists && (!exists || (size == other.size && mtime_ns == other.mtime_ns));
  }
  // The same file, unwritten: there or not alike, the same inode, size and
  // stamp, the change time where both know it, the checksum where both
  // have one.
  bool SameFile(const FileState& other) const;
  // Stamps of whole seconds: a write in the second the state was taken
  // leaves them as they were.
  bool WholeSecondStamps() const { return ctime_ns != kUnknown && ctime_ns % 1000000000 == 0; }
};

// A checksum of bytes, fed in pieces.
class Checksum {
 public:
  void Add(const void* bytes, size_t n);
  uint64_t Value() const;

 private:
  uint64_t hash_ = 0x9e3779b97f4a7c15ull;
  uint64_t pending_ = 0;  // the bytes of a word not yet whole
  unsigned pending_bytes_ = 0;
  uint64_t length_ = 0;
};

// The checksum of a file's bytes, read without following a link.
uint64_t ChecksumOfFile(std::string_view dos_path);

// How the night changes a file, and so how it is kept.
enum class NightChange {
  kReplaced,  // replaced by a rename or erased: its old inode, by a hard link
  kInPlace,   // rewritten in place: a copy
  kAppended,  // appended to (and perhaps renamed): its old inode and old length
  kCreated,   // not there before the night: the undo removes it
};

enum class KeptAs {
  kNothing,  // a created file
  kLink,     // a hard link to the old inode
  kCopy,     // a copy of the old bytes, with the old mode, owner and stamp
};

struct KeptFile {
  NightChange change = NightChange::kCreated;
  KeptAs kept_as = KeptAs::kNothing;
  // A link was wanted, but the file system allows none there.
  bool copied_for_want_of_link = false;
  std::string kept_name;  // in the night's directory ("00000003.KEP"); empty for a created file
  std::string host_name;  // the file's own name on the host, as spelled there before the night
  std::string dos_path;   // full DOS name ("C:\BBS\GFILES\USER.LST")
  FileState before;       // for kAppended, before.size is the old length
  FileState after;        // when the night ended
  // The kept file as the night left it: its inode (a link's is before's),
  // and for a copy the checksum of its bytes.
  uint64_t kept_device = 0;
  uint64_t kept_inode = 0;
  std::optional<uint64_t> kept_checksum;
};

struct KeptNight {
  char node = '1';
  bool full_run = false;
  std::string began;        // "MM/DD/YY HH:MM:SS", local time
  std::string ended;        // empty while the night has not ended
  std::string current_log;  // full DOS name of the node's current sysop log
  std::vector<KeptFile> files;

  bool has_ended() const { return !ended.empty(); }
  const KeptFile* FileNamed(std::string_view dos_path) const;
  KeptFile* FileNamed(std::string_view dos_path);
};

// "NIGHTS\3", relative to the home directory (the current directory).
std::string NightDirectory(int number);
std::string NightDirectory(std::string_view name);
// A file of a directory: "NIGHTS\1" and "NIGHT.LST" give "NIGHTS\1\NIGHT.LST".
std::string FileIn(std::string_view directory, std::string_view name);

// The numbers of the kept nights, newest (lowest) first; none when NIGHTS is
// not there. A listing that fails is a DosError.
std::vector<int> KeptNightNumbers();

// The most files a night keeps, and the longest line of its list: a night
// that would need more is not kept, so a list larger than these allow is
// damage, and is refused before it is read.
inline constexpr size_t kMostNightFiles = 65536;
inline constexpr size_t kMostListLine = 1024;
inline constexpr int64_t kMostListBytes = static_cast<int64_t>((kMostNightFiles + 8) * kMostListLine);

std::string ManifestText(const KeptNight& night);
// Empty when the text is not a whole list (a list is written whole, through
// a replacement, so a part of one is damage, not a night).
std::optional<KeptNight> ParseManifest(std::string_view text);

// The list of the night in `directory`; empty when it is missing, not whole,
// not a plain file or larger than any night writes.
std::optional<KeptNight> ReadManifest(std::string_view directory);
// Replaces the list of the night in `directory` (through NIGHT.$$$, flushed,
// renamed, the directory flushed).
void WriteManifest(std::string_view directory, const KeptNight& night);

// The room of a night's end, taken when the night is kept, before its first
// change: NIGHT.END in the night's directory, as large as the list can grow
// to when the end states are written into it. Written and flushed.
void ReserveEndRoom(std::string_view directory, const KeptNight& night);
// Replaces the list by its ended form written into that room (flushed,
// renamed over NIGHT.LST, the directory flushed); without the room, as
// WriteManifest.
void WriteEndedManifest(std::string_view directory, const KeptNight& night);

// The state of a file now, without following a link. A directory on the way
// that is missing means the file is not there.
FileState StateOf(std::string_view dos_path);
// The state as a night's end records it: with the checksum of the file
// where its stamps are whole seconds, or `with_checksum`.
FileState EndStateOf(std::string_view dos_path, bool with_checksum = false);

// Whether the file at `dos_path` is as `recorded` says: SameFile, and the
// checksum of its bytes where one is recorded.
bool StillAsRecorded(const FileState& recorded, std::string_view dos_path);

// The directories a night writes in: the home directory and those that
// STATUS.DAT names, upper-cased full DOS names. STATUS.DAT that cannot be
// read is a DosError.
std::vector<std::string> NightDirectories();

// Each file of a night as the undo of the newer nights leaves it: the state
// before the oldest newer night that keeps it (upper-cased DOS names).
using ExpectedStates = std::vector<std::pair<std::string, FileState>>;
void NoteNightBefore(const KeptNight& night, ExpectedStates& expected);

// One judgement of a kept night, which --undo acts on and the check reports.
struct NightJudgement {
  enum class Undo {
    kNever,     // damaged: not even --force takes it back
    kForce,     // only --undo --force takes it back
    kYes,       // --undo takes it back (the newest), or will after the newer ones
    kFinishes,  // an undo of it is under way: --undo finishes it
  };
  std::optional<KeptNight> night;      // empty: the list is damaged
  std::vector<std::string> outside;    // names outside NightDirectories()
  std::vector<std::string> lost;       // kept files gone or not as the list says
  bool undo_under_way = false;         // UNDO.GO in the newest night
  std::vector<std::string> changed;    // changed since the night ended
  Undo undo = Undo::kNever;

  bool damaged() const { return !night; }
  bool ended() const { return night && night->has_ended(); }
};

// Judges the night in `directory`, the newest of the kept nights when
// `expected` is null; an older night is judged against what the undo of
// the newer ones leaves (`expected`).
NightJudgement JudgeKeptNight(std::string_view directory, const std::vector<std::string>& night_directories,
                              const ExpectedStates* expected = nullptr);

// The DOS names of the night's files whose kept state is gone from the
// night's directory, is not a plain file there, or is not what the list
// says it kept (kind, size, the inode of a link, the bytes of a copy); a
// file already back in its place is not asked. Such a night cannot be
// undone, not even with --force.
std::vector<std::string> LostKeptFiles(const KeptNight& night, std::string_view directory);

// The state of the night's files now, against what it recorded when it ended:
// the DOS names of those that changed since (the board has worked on them).
std::vector<std::string> ChangedSinceNight(const KeptNight& night);

// The undo under way of the newest night: UNDO.GO, which names the files of
// the night before whose end it brings up to what it puts back (the older
// night's end was the newer night's start for them). Written whole, through
// a replacement; one that cannot be read names none.
void WriteUndoMarker(std::string_view directory, const std::vector<std::string>& carried);
std::vector<std::string> ReadUndoMarker(std::string_view directory);

}  // namespace qs
