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
// While an undo is under way, its night holds UNDO.GO.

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
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  uint64_t links = 0;  // names of the inode now (not kept in a list)
  // Size and stamp: what tells that someone has written the file.
  bool SameContentStamp(const FileState& other) const {
    return exists == other.exists && (!exists || (size == other.size && mtime_ns == other.mtime_ns));
  }
};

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

std::string ManifestText(const KeptNight& night);
// Empty when the text is not a whole list (a list is written whole, through
// a replacement, so a part of one is damage, not a night).
std::optional<KeptNight> ParseManifest(std::string_view text);

// The list of the night in `directory`; empty when it is missing or not whole.
std::optional<KeptNight> ReadManifest(std::string_view directory);
// Replaces the list of the night in `directory` (through NIGHT.$$$, flushed,
// renamed, the directory flushed).
void WriteManifest(std::string_view directory, const KeptNight& night);

// The state of a file now, without following a link. A directory on the way
// that is missing means the file is not there.
FileState StateOf(std::string_view dos_path);

// Whether the file stands where the night's end left it: there or not
// alike, and with the same size and stamp.
bool SameAsNightEnd(const KeptFile& file, const FileState& now);

// The state of the night's files now, against what it recorded when it ended:
// the DOS names of those that changed since (the board has worked on them).
std::vector<std::string> ChangedSinceNight(const KeptNight& night);

// The DOS names of the night's files whose kept state is gone from the
// night's directory, or is not a plain file there (a symbolic link): such a
// night cannot be undone, not even with --force.
std::vector<std::string> LostKeptFiles(const KeptNight& night, std::string_view directory);

}  // namespace qs
