#include "platform/dosboxconf.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/asciitext.h"
#include "platform/doserror.h"
#include "platform/hostcalls.h"

namespace qp {
namespace {

struct Line {
  const std::string& file;
  int number;
  std::string Where() const { return file + " line " + std::to_string(number); }
  [[noreturn]] void Refuse(const std::string& why) const {
    throw SetupError("QUARNELL_DOSBOX_CONF: " + Where() + ": " + why);
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The command word as the shell takes it: it ends at a space, a tab, "/" or
// "=" ("mount/?").
std::string_view CommandWord(std::string_view text) {
  const size_t end = text.find_first_of(" \t/=");
  return text.substr(0, end);
}

// The arguments of a program as the emulator splits them: only a space
// separates; a double quote groups where a word begins and ends the word
// where it closes. Inside a word a quote is a character like any other, and
// so is a tab.
// `unclosed` tells of a quote left open (its word runs to the line's end).
std::vector<std::string> Words(std::string_view text, bool& unclosed) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : text) {
    if (quoted) {
      if (c == '"') {
        words.push_back(word);
        word.clear();
        quoted = false;
      } else {
        word += c;
      }
    } else if (in_word) {
      if (c == ' ') {
        words.push_back(word);
        word.clear();
        in_word = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c != ' ') {
      word += c;
      in_word = true;
    }
  }
  unclosed = quoted;
  if (in_word || quoted) words.push_back(word);
  return words;
}

// A quote the shell keeps as a character, or a word that begins right
// after a closing quote: what the sysop meant is not what the emulator
// mounts.
void RefuseQuoteInsideAWord(std::string_view arguments, const Line& line) {
  enum { kBetween, kInWord, kQuoted, kClosed } state = kBetween;
  for (char c : arguments) {
    switch (state) {
      case kBetween:
        if (c == '"') state = kQuoted;
        else if (c != ' ') state = kInWord;
        break;
      case kInWord:
        if (c == '"') {
          line.Refuse("a quote inside a word: the emulator groups words in quotes only where a word begins, so it "
                      "mounts no directory of that name; quote the whole host path");
        }
        if (c == ' ') state = kBetween;
        break;
      case kQuoted:
        if (c == '"') state = kClosed;
        break;
      case kClosed:
        if (c != ' ') {
          line.Refuse("a word follows a closing quote without a space: the emulator takes it as a word of its own; "
                      "quote the whole host path");
        }
        state = kBetween;
        break;
    }
  }
}

// The emulator's own MOUNT, which lies in the root of its Z: drive:
// "mount", "mount.com", "z:mount", "Z:\MOUNT.COM", and a Z: path that comes
// to that ("Z:\\MOUNT", "Z:\SUB\..\MOUNT": the shell reads the names, not
// the directories). "mount.exe", "mount.", or a MOUNT.COM on another drive is
// another program or none. A path without a drive ("\MOUNT", ".\mount")
// reaches it only while Z:\ is the current directory, which is the shell's
// to know: refused.
enum class MountCommand { kNone, kMount, kUnknown };

MountCommand WhichMount(std::string_view word) {
  const std::string upper = AsciiUpper(std::string(word));
  auto is_mount = [](std::string_view name) { return name == "MOUNT" || name == "MOUNT.COM"; };
  const size_t last = upper.find_last_of("\\:");
  if (!is_mount(std::string_view(upper).substr(last == std::string::npos ? 0 : last + 1))) return MountCommand::kNone;
  if (last == std::string::npos) return MountCommand::kMount;
  const bool has_drive = upper.size() >= 2 && upper[1] == ':';
  if (has_drive && upper[0] != 'Z') return MountCommand::kNone;
  if (!has_drive) return MountCommand::kUnknown;
  // The names of the Z: path, "." and ".." taken as the shell takes them.
  std::vector<std::string> names;
  std::string name;
  for (const char c : upper.substr(2) + "\\") {
    if (c != '\\') {
      name += c;
      continue;
    }
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    name.clear();
  }
  // "Z:MOUNT" is the current directory of Z:, which nothing here changes.
  return names.size() == 1 ? MountCommand::kMount : MountCommand::kNone;
}

// The name of a command for the questions that do not depend on where it
// lies: "Z:\IMGMOUNT.COM" -> "IMGMOUNT"; "setup.bat" -> "SETUP" with
// extension "BAT".
std::string CommandName(const std::string& word, std::string& extension) {
  std::string name = word;
  size_t separator = name.find_last_of("\\/:");
  if (separator != std::string::npos) name = name.substr(separator + 1);
  extension.clear();
  size_t dot = name.find('.');
  if (dot != std::string::npos) {
    extension = AsciiUpper(name.substr(dot + 1));
    name = name.substr(0, dot);
  }
  return AsciiUpper(name);
}

// "c", "C" or "c:" -> 'C'; 0 for anything else.
char DriveLetterOf(const std::string& word) {
  if (word.size() == 1 || (word.size() == 2 && word[1] == ':')) {
    if (IsAsciiLetter(word[0])) return AsciiUpper(word[0]);
  }
  return 0;
}

struct MountLine {
  char letter = 0;
  char unmount = 0;
  bool has_path = false;
  std::string path;
  bool read_only = false;
  bool cdrom = false;
  bool nocachedir = false;
  // A tab in a word: the emulator takes it as part of the word, finds no
  // drive letter or directory, shows its usage and mounts nothing. (The
  // other control characters never reach the words.)
  bool mounts_nothing = false;
};

bool HoldsOtherBlank(const std::string& word) { return word.find_first_of("\t\v\f\r") != std::string::npos; }

MountLine ParseMountWords(const std::vector<std::string>& words, const Line& line) {
  MountLine mount;
  std::vector<std::string> plain;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (HoldsOtherBlank(word)) {
      mount.mounts_nothing = true;
      return mount;
    }
    if (word.size() < 2 || word[0] != '-') {
      plain.push_back(word);
      continue;
    }
    const std::string option = AsciiUpper(word);
    auto value = [&]() -> std::string {
      if (i + 1 >= words.size()) line.Refuse("the option " + word + " has no value");
      return words[++i];
    };
    // Options that DOSBox 0.74 does not know stay words of the line there:
    // before the host path it takes one for the drive letter or the path
    // and mounts nothing, where DOSBox-X and Staging mount the drive.
    auto after_the_path = [&]() {
      if (plain.size() < 2) {
        line.Refuse("the option " + word + " stands before the host path: DOSBox 0.74 does not know it and takes "
                    "it for the drive letter or the path, so it mounts nothing from this line while DOSBox-X and "
                    "Staging mount the drive; write " + word + " after the host path");
      }
    };
    if (option == "-T") {
      const std::string given = value();
      const std::string type = AsciiUpper(given);
      // DOSBox 0.74 knows the types in small letters only: "-t DIR" shows
      // its usage and mounts nothing.
      const std::string small = type == "DIR" ? "dir" : "cdrom";
      if ((type == "DIR" || type == "CDROM") && given != small) {
        line.Refuse("the mount type \"" + given + "\" in capitals: DOSBox 0.74 knows it only as -t " + small +
                    " and mounts nothing from this line; write it in small letters");
      }
      if (type == "DIR") continue;
      if (type == "CDROM") {
        mount.cdrom = true;
      } else if (type == "ISO" || type == "FLOPPY" || type == "HDD" || type == "OVERLAY") {
        line.Refuse("a mount of type " + type + " (an image or an overlay): what the board sees there cannot be "
                    "read from this line; mount the board's directory as a plain directory");
      } else {
        line.Refuse("the mount type \"" + type + "\" is not one this reading knows");
      }
    } else if (option == "-FREESIZE" || option == "-SIZE" || option == "-LABEL") {
      value();
    } else if (option == "-U") {
      const std::string letter = value();
      if (HoldsOtherBlank(letter)) {
        mount.mounts_nothing = true;
        return mount;
      }
      mount.unmount = DriveLetterOf(letter);
      if (mount.unmount == 0) line.Refuse("-u does not name a drive letter");
    } else if (option == "-RO") {
      after_the_path();
      mount.read_only = true;
    } else if (option == "-NOCACHEDIR") {
      after_the_path();
      mount.nocachedir = true;
    } else if (option == "-PR") {
      line.Refuse("-pr: DOSBox 0.74 does not know it and resolves a relative path against the directory it is "
                  "started in, DOSBox-X and Staging against the configuration's directory, so which directory "
                  "this mounts cannot be known here; write the absolute host path without -pr");
    } else {
      line.Refuse("the option " + word + " is not one this reading knows");
    }
  }
  if (plain.size() > 2) {
    line.Refuse("\"" + plain[2] + "\" follows the host path (a path with spaces goes in double quotes)");
  }
  if (!plain.empty()) {
    mount.letter = DriveLetterOf(plain[0]);
    if (mount.letter == 0) line.Refuse("\"" + plain[0] + "\" is not a drive letter");
  }
  if (plain.size() == 2) {
    mount.has_path = true;
    mount.path = plain[1];
  }
  return mount;
}

// Whose home "~" was: the sysop who runs the night from another account
// sees why the directory is not there.
std::string HomeNamed(const std::string& home) {
  const std::string user = host::UserName(host::Geteuid());
  return "~ is HOME=" + home + (user.empty() ? "" : "; this run is user " + user + "'s");
}

// The host directory a mount line names, absolute; refused when its base is
// not known here.
std::string AbsoluteHostPath(const MountLine& mount, const std::string& home, const Line& line) {
  std::string path = mount.path;
  if (path == "~" || path.rfind("~/", 0) == 0) {
    if (home.empty()) line.Refuse("the host path starts with ~ but HOME is not set");
    path = home + path.substr(1);
  }
  if (path.size() > 1 && path[0] == '~') {
    line.Refuse("the host path \"" + mount.path + "\" names another user's home, which this reading does not look "
                "up; give an absolute path");
  }
  if (path.empty() || path[0] != '/') {
    line.Refuse("the host path \"" + mount.path +
                "\" is relative: the emulator resolves it against the directory it is started in, which is "
                "not known here; give an absolute path");
  }
  return path;
}

void ApplyMount(const MountLine& mount, const std::string& home, const Line& line, ConfiguredMounts& mounts) {
  auto mounted = [&](char letter) {
    return std::find_if(mounts.drives.begin(), mounts.drives.end(),
                        [letter](const Drive& drive) { return drive.letter == letter; });
  };
  if (mount.mounts_nothing) return;
  if (mount.unmount != 0) {
    auto found = mounted(mount.unmount);
    if (found != mounts.drives.end()) mounts.drives.erase(found);
    return;
  }
  // "mount" alone lists the drives, "mount c" without a path mounts nothing.
  if (mount.letter == 0 || !mount.has_path) return;
  const std::string path = AbsoluteHostPath(mount, home, line);
  ResolvedDirectory resolved = ResolveHostDirectory(path);
  if (resolved.regular_file) {
    line.Refuse("the host path " + path + " is a file, which the emulator mounts as an image; mount the board's "
                "directory instead");
  }
  if (resolved.root.empty()) {
    const bool from_home = path != mount.path;
    line.Refuse("the host path " + path + " " + resolved.why + (from_home ? " (" + HomeNamed(home) + ")" : ""));
  }
  // Z: is the emulator's own drive from the start; it cannot be unmounted
  // or mounted anew.
  if (mount.letter == 'Z') {
    mounts.ignored.push_back(IgnoredMount{mount.letter, path, line.Where(), "the emulator's own Z: drive"});
    return;
  }
  auto earlier = mounted(mount.letter);
  if (earlier != mounts.drives.end()) {
    mounts.ignored.push_back(IgnoredMount{mount.letter, path, line.Where(), earlier->origin});
    return;
  }
  Drive drive{mount.letter, resolved.root, line.Where()};
  drive.read_only = mount.read_only || mount.cdrom;
  // DOSBox 0.74 keeps a listing of every directory it mounts; -nocachedir
  // is DOSBox-X's.
  drive.cached_by_emulator = true;
  drive.nocachedir = mount.nocachedir;
  mounts.drives.push_back(drive);
}

// A line as the shell runs it once it has taken out its redirections:
// ">file", ">>file" and "<file" outside double quotes (the file name runs to
// a space, a "|" or the other arrow), and everything from a "|" on, which
// 0.74 drops.
struct Redirections {
  std::string text;
  bool other_than_nul = false;  // from or to anything but the NUL device
  bool pipe = false;
};

Redirections WithoutRedirections(std::string_view text) {
  Redirections found;
  bool quoted = false;
  for (size_t at = 0; at < text.size();) {
    const char c = text[at++];
    if (quoted && c != '"') {
      found.text += c;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      found.text += c;
    } else if (c == '>' || c == '<') {
      if (c == '>' && at < text.size() && text[at] == '>') ++at;
      while (at < text.size() && IsBlank(text[at])) ++at;
      const size_t start = at;
      const char other = c == '>' ? '<' : '>';
      while (at < text.size() && text[at] != ' ' && text[at] != '|' && text[at] != other) ++at;
      std::string target = AsciiUpper(std::string(text.substr(start, at - start)));
      if (!target.empty() && target.back() == ':') target.pop_back();
      if (target != "NUL") found.other_than_nul = true;
    } else if (c == '|') {
      found.pipe = true;
      break;
    } else {
      found.text += c;
    }
  }
  return found;
}

// One line of [autoexec], run as the shell runs it.
// `uncertain_header` names a section header that only some emulators end
// [autoexec] at, when one stands above this line.
void RunAutoexecLine(std::string_view text, const std::string& home, const std::string& uncertain_header,
                     const Line& line, ConfiguredMounts& mounts) {
  // The shell reads these lines from a batch file, leaving out every control
  // character but a tab, an escape and a backspace: "/b\vbs" is "/bbs".
  std::string read;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 32 || c == '\t' || c == '\x1b' || c == '\b') read += c;
  }
  text = Trimmed(read);
  // One "@" is the batch file's: it only hides the line. A second is part of
  // the command ("@mount" is no program).
  if (!text.empty() && text.front() == '@') text = Trimmed(text.substr(1));
  // A label, or the "::" comment that is one.
  if (text.empty() || text.front() == ':') return;
  const Redirections redirected = WithoutRedirections(text);
  text = Trimmed(redirected.text);
  if (text.empty()) return;
  const std::string_view command_word = CommandWord(text);
  const std::string_view arguments = text.substr(command_word.size());
  bool unclosed = false;
  std::vector<std::string> words = Words(text, unclosed);
  if (words.empty()) return;
  std::string extension;
  const std::string command = CommandName(std::string(command_word), extension);
  if (command == "REM") return;
  if (command == "IMGMOUNT") {
    line.Refuse("an image mount (imgmount): what the board sees there cannot be read from this line; mount "
                "the board's directory with mount");
  }
  if (command == "IF" || command == "FOR") {
    // "if exist x mount d /cd": whether that mount runs is the shell's to know.
    for (size_t i = 1; i < words.size(); ++i) {
      std::string ignored;
      const std::string inner = CommandName(words[i], ignored);
      if (inner == "MOUNT" || inner == "IMGMOUNT") {
        line.Refuse("a mount inside \"" + words[0] + "\": whether it runs cannot be known here");
      }
    }
  }
  if (command == "IF" || command == "GOTO" || command == "CALL" || command == "EXIT" || extension == "BAT") {
    if (mounts.unknown_from.empty()) mounts.unknown_from = "\"" + words[0] + "\" at " + line.Where();
    return;
  }
  const MountCommand which = WhichMount(command_word);
  if (which == MountCommand::kNone) return;
  if (which == MountCommand::kUnknown) {
    line.Refuse("\"" + std::string(command_word) + "\" runs the emulator's mount only while Z:\\ is the current "
                "directory, which cannot be known here; write mount");
  }
  if (redirected.other_than_nul || redirected.pipe) {
    line.Refuse(std::string(redirected.pipe ? "a pipe (|)" : "a redirection from or to a file") +
                " in a mount line: whether the emulator runs the mount depends on what the shell makes of it; "
                "write the mount line without it (>nul is read)");
  }
  if (text.find('%') != std::string_view::npos) {
    line.Refuse("a variable (%...%) in a mount line: its value is known only inside the emulator");
  }
  if (!mounts.unknown_from.empty()) {
    line.Refuse("this mount follows " + mounts.unknown_from +
                ", so whether it runs, and what mounts before it, cannot be known here");
  }
  if (!uncertain_header.empty()) {
    line.Refuse("this mount follows the section header " + uncertain_header +
                ", which DOSBox 0.74 does not know and reads [autoexec] lines across, while DOSBox-X ends "
                "[autoexec] there (and Staging where it knows the section): whether the mount runs depends on "
                "the emulator; move the mount lines above that header");
  }
  RefuseQuoteInsideAWord(arguments, line);
  words = Words(arguments, unclosed);
  if (unclosed) line.Refuse("a quote is not closed");
  ApplyMount(ParseMountWords(words, line), home, line, mounts);
}

// Reads the whole file; on failure, the reason. Only a regular file is
// read: a pipe would hold the run until something writes to it, a device
// may never end. It is opened without waiting, so that a pipe is turned
// down too.
std::string ReadHostFile(const std::string& path, std::string& text) {
  const int fd = host::Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  auto fail = [fd](std::string why) {
    host::Close(fd);
    return why;
  };
  struct stat status {};
  if (host::Fstat(fd, &status) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(status.st_mode)) return fail("it is not a regular file (a pipe or a device)");
  char buffer[8192];
  for (;;) {
    const ssize_t got = host::Read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  if (host::Close(fd) != 0) return std::strerror(errno);
  return {};
}

// DOSBox takes a section header only as "[name]" at the start of the line:
// blanks inside the brackets, a missing "]" or a byte order mark before it
// make it no header at all, and the lines below it stay in the section
// before. Other emulators may read such a header for [autoexec], so which
// lines the shell runs cannot be known.
void RefuseUncertainAutoexecHeader(std::string_view trimmed, const Line& line) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const bool marked = trimmed.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  const std::string_view header = marked ? Trimmed(trimmed.substr(kByteOrderMark.size())) : trimmed;
  if (header.empty() || header.front() != '[') return;
  const size_t close = header.find(']');
  const std::string_view name = header.substr(1, close == std::string_view::npos ? close : close - 1);
  if (AsciiUpper(std::string(Trimmed(name))) != "AUTOEXEC") return;
  if (!marked && close != std::string_view::npos && Trimmed(name).size() == name.size()) return;
  if (marked) {
    line.Refuse("the [autoexec] header follows a byte order mark, so not every emulator reads it as that section "
                "header; save the file without one");
  }
  line.Refuse("the section header \"" + std::string(header) +
              "\" is not one every emulator reads as [autoexec] (a blank inside the brackets or no closing "
              "bracket); write it as [autoexec]");
}

// The sections DOSBox 0.74 has. A header naming another one leaves it in
// the section before; DOSBox-X then drops the lines up to the next header it
// knows, and Staging has sections of its own ([mouse]).
bool IsSectionOfDosbox074(const std::string& upper_name) {
  static constexpr std::string_view kSections[] = {"SDL",      "DOSBOX", "RENDER",  "CPU",     "MIXER",
                                                   "MIDI",     "SBLASTER", "GUS",   "SPEAKER", "JOYSTICK",
                                                   "SERIAL",   "DOS",    "IPX",     "AUTOEXEC"};
  return std::find(std::begin(kSections), std::end(kSections), upper_name) != std::end(kSections);
}

}  // namespace

void ReadAutoexecMounts(const std::string& file_name, std::string_view text, const std::string& home,
                        ConfiguredMounts& mounts) {
  // Each file starts outside every section.
  bool in_autoexec = false;
  std::string section;
  std::string uncertain_header;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const Line line{file_name, number};
    const std::string_view trimmed = Trimmed(raw);
    // The emulator's configuration reader drops these lines in every
    // section, [autoexec] too, before the shell sees any.
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '%') continue;
    RefuseUncertainAutoexecHeader(trimmed, line);
    if (trimmed.front() == '[') {
      // "[cpu" without its bracket is no header, and no line of any section.
      const size_t close = trimmed.find(']');
      if (close == std::string_view::npos) continue;
      const std::string name = AsciiUpper(std::string(trimmed.substr(1, close - 1)));
      if (!IsSectionOfDosbox074(name)) {
        if (in_autoexec && uncertain_header.empty()) {
          uncertain_header = "\"" + std::string(trimmed.substr(0, close + 1)) + "\" at " + line.Where();
        }
        continue;
      }
      section = name;
      in_autoexec = section == "AUTOEXEC";
      uncertain_header.clear();
      continue;
    }
    if (in_autoexec && trimmed.front() != '\0') {
      // DOSBox 0.74 joins the [autoexec] lines of every file into one text
      // and hands it on as a C string: nothing after a NUL byte runs, in this
      // file or a later one.
      if (trimmed.find('\0') != std::string_view::npos) {
        line.Refuse("a NUL byte in an [autoexec] line: DOSBox 0.74 runs no line after it, in this file or a later "
                    "one; remove it");
      }
      // Its buffer holds 4096 bytes, the three it adds at the end and its
      // own line for the sound card (30 bytes) among them.
      constexpr size_t kAutoexecRoom = 4096 - 3 - 30;
      mounts.autoexec_bytes += trimmed.size() + 1;
      if (mounts.autoexec_bytes > kAutoexecRoom) {
        line.Refuse("the [autoexec] lines come to " + std::to_string(mounts.autoexec_bytes) +
                    " bytes here: DOSBox 0.74 holds at most " + std::to_string(kAutoexecRoom) +
                    " (4096 with its own lines) and stops with \"Autoexec.bat file overflow\"; shorten them");
      }
      RunAutoexecLine(trimmed, home, uncertain_header, line, mounts);
    } else if (section == "DOSBOX") {
      const size_t equals = trimmed.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string key = AsciiUpper(std::string(Trimmed(trimmed.substr(0, equals))));
      const std::string value = AsciiUpper(std::string(Trimmed(trimmed.substr(equals + 1))));
      if (key == "NOCACHEDIR") mounts.nocachedir_everywhere = value == "TRUE";
    }
  }
}

ConfiguredMounts ReadDosboxConfiguration(std::string_view file_list, const std::string& home) {
  std::vector<std::string> files;
  size_t start = 0;
  while (start <= file_list.size()) {
    size_t end = file_list.find(':', start);
    if (end == std::string_view::npos) end = file_list.size();
    if (end > start) files.emplace_back(file_list.substr(start, end - start));
    start = end + 1;
  }
  ConfiguredMounts mounts;
  if (files.empty()) return mounts;
  for (const std::string& file : files) {
    std::string text;
    const std::string failure = ReadHostFile(file, text);
    if (!failure.empty()) throw SetupError("QUARNELL_DOSBOX_CONF: " + file + " cannot be read: " + failure);
    ReadAutoexecMounts(file, text, home, mounts);
  }
  if (mounts.nocachedir_everywhere) {
    for (Drive& drive : mounts.drives) drive.nocachedir = true;
  }
  return mounts;
}

}  // namespace qp
