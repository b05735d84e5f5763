#include "tests/support/board.h"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "store/msgbase.h"
#include "tests/support/installedboard.h"

extern char** environ;

namespace qt {
namespace fs = std::filesystem;

std::string ProgramPath(std::string_view name) { return std::string(QUARNELL_BINARY_DIR "/bin/") + std::string(name); }

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}


// libfaketime keeps a shared-memory segment and a semaphore per process in
// /dev/shm and removes them at exit; a child killed by a signal cannot, and a
// later faketime run that gets the same process id would then fail to start.
void RemoveFakeTimeStateOf(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::error_code ignored;
  fs::remove("/dev/shm/faketime_shm_" + id, ignored);
  fs::remove("/dev/shm/sem.faketime_sem_" + id, ignored);
}

std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (!options.fake_time.empty()) {
    // libfaketime itself rather than its wrapper program: the wrapper keeps a
    // semaphore per run in /dev/shm that a killed child leaves behind, and a
    // later wrapper that gets the same process id then fails to start.
    env["LD_PRELOAD"] = FakeTimeLibrary();
    env["FAKETIME"] = "@" + options.fake_time;
    env["NO_FAKE_STAT"] = "1";
    env["TZ"] = "UTC";
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  }
  for (const auto& [key, value] : options.env) env[key] = value;
  std::vector<std::string> result;
  for (const auto& [key, value] : env) result.push_back(key + "=" + value);
  return result;
}

std::vector<std::string> ChildArguments(const std::string& program, const RunOptions& options) {
  std::vector<std::string> argv;
  argv.push_back(program);
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  return argv;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

void Pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

[[noreturn]] void ExecChild(int in_fd, int out_fd, int err_fd, const std::string& cwd, std::vector<char*>& argv,
                            std::vector<char*>& envp) {
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // Nothing else of this process goes along: tests that run boards from
  // several threads would hand one night the files of another board, which
  // that board's night then sees held open, as by a node.
  close_range(3, ~0U, 0);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Feeds standard input and drains both output pipes until the child closes them.
void Exchange(int in_fd, int out_fd, int err_fd, const std::string& input, RunResult& result, pid_t pid,
              int timeout_seconds) {
  size_t written = 0;
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "child timed out";
      break;
    }
    if (poll(fds, n, 200) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[4096];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      bool is_out = fds[i].fd == out_fd;
      if (r > 0) {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        (is_out ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
}

}  // namespace

// The multi-threaded libfaketime of this machine's architecture
// (/usr/lib/<triplet>/faketime/), from the faketime package.
std::string FakeTimeLibrary() {
  static const std::string library = [] {
    glob_t found{};
    std::string path;
    if (glob("/usr/lib/*/faketime/libfaketimeMT.so.1", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
      path = found.gl_pathv[0];
    }
    globfree(&found);
    if (path.empty()) throw std::runtime_error("libfaketime not found: install the faketime package");
    return path;
  }();
  return library;
}

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  std::vector<std::string> args = ChildArguments(program, options);
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(env);

  int in[2], out[2], err[2];
  Pipe(in);
  Pipe(out);
  Pipe(err);
  int null_fd = -1;
  if (!options.stdin_bytes) null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) ExecChild(options.stdin_bytes ? in[0] : null_fd, out[1], err[1], options.cwd, argv, envp);

  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (null_fd >= 0) close(null_fd);
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  int in_fd = in[1];
  if (!options.stdin_bytes) {
    close(in_fd);
    in_fd = -1;
  }
  Exchange(in_fd, out[0], err[0], options.stdin_bytes.value_or(""), result, pid, options.timeout_seconds);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
    if (!options.fake_time.empty()) RemoveFakeTimeStateOf(pid);
  }
  return result;
}

Board::Board() {
  std::string pattern = (fs::temp_directory_path() / "quarnell-board-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  root_ = pattern;
}

Board::~Board() {
  std::error_code ignored;
  // Tests make files read-only; give the owner write access back so the
  // removal cannot fail on them.
  for (auto it = fs::recursive_directory_iterator(root_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ignored);
}

std::string Board::Path(std::string_view relative) const {
  if (relative.empty()) return root_;
  return root_ + "/" + std::string(relative);
}

std::string Board::Find(std::string_view relative) const {
  fs::path found = root_;
  for (const fs::path& part : fs::path(std::string(relative))) {
    if (part.empty() || part == ".") continue;
    fs::path next = found / part;
    std::error_code error;
    if (!fs::exists(next, error)) {
      const std::string wanted = Upper(part.string());
      for (const auto& entry : fs::directory_iterator(found, error)) {
        if (Upper(entry.path().filename().string()) == wanted) {
          next = entry.path();
          break;
        }
      }
    }
    found = next;
  }
  return found.string();
}

void Board::MakeDirs(std::string_view relative) const { fs::create_directories(Path(relative)); }

void Board::WriteFile(std::string_view relative, std::string_view bytes) const {
  std::ofstream file(Path(relative), std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + Path(relative));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + Path(relative));
}

std::string Board::ReadFile(std::string_view relative) const {
  std::ifstream file(Find(relative), std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "missing file " << Find(relative);
    return {};
  }
  std::string bytes;
  file.seekg(0, std::ios::end);
  bytes.resize(static_cast<size_t>(file.tellg()));
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

bool Board::Exists(std::string_view relative) const { return fs::exists(Find(relative)); }

RunResult Board::Run(std::string_view program, std::vector<std::string> args, std::string_view cwd,
                     std::string fake_time) const {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = std::string(cwd);
  options.fake_time = std::move(fake_time);
  return Run(program, std::move(options));
}

RunResult Board::Run(std::string_view program, RunOptions options) const {
  options.cwd = Path(options.cwd);
  // The board's map alone, whatever the test's own environment holds.
  options.env.insert(options.env.begin(), {{"QUARNELL_DRIVES", drives()}, {"QUARNELL_DOSBOX_CONF", ""}});
  return RunProgram(ProgramPath(program), options);
}

std::map<std::string, Stamped> StampedSnapshot(const Board& board) {
  std::map<std::string, Stamped> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
    const std::string relative = fs::relative(entry.path(), board.root()).string();
    struct stat info {};
    EXPECT_EQ(::stat(entry.path().c_str(), &info), 0);
    Stamped stamped;
    stamped.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamped.mode = info.st_mode;
    if (entry.is_regular_file()) stamped.bytes = board.ReadFile(relative);
    files[relative] = stamped;
  }
  return files;
}

void AgeBoard(const Board& board) {
  for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(48));
  }
}

void ExpectRefusalsOfTheSetup(const Board& board, std::string_view program) {
  SCOPED_TRACE(program);
  const RunResult elsewhere = board.Run(program, {}, "BBS/GFILES");
  EXPECT_EQ(elsewhere.exit_code, 2);
  EXPECT_NE(elsewhere.err.find("start it in the board's home directory"), std::string::npos) << elsewhere.err;
  RunOptions bad_drives;
  bad_drives.cwd = board.Path("BBS");
  bad_drives.env = {{"QUARNELL_DRIVES", "C"}};
  const RunResult malformed = RunProgram(ProgramPath(program), bad_drives);
  EXPECT_EQ(malformed.exit_code, 2);
  EXPECT_NE(malformed.err.find("QUARNELL_DRIVES"), std::string::npos) << malformed.err;
}

void MakeInstalledDirs(const Board& board) {
  for (const char* dir : {"GFILES", "MSGS", "MENUS", "TFILES", "AFILES", "TRAP", "TEMP", "SWAP", "QUEUE"}) {
    board.MakeDirs(std::string("BBS/") + dir);
  }
}

void WriteNightlyFiles(const Board& board, const qs::StatusRecord& status) {
  for (const char* dir : {"BBS/GFILES", "BBS/TRAP", "BBS/MSGS"}) board.MakeDirs(dir);
  board.WriteFile(layout::kStatus, BytesOf(status));
  const qs::UserRecord sysop = InstalledSysop();
  board.WriteFile(layout::kUsers, BytesOf(sysop) + BytesOf(sysop));
  board.WriteFile(layout::kHistory, BytesOf(qs::BuildDefaultDayHistory()));
}

std::vector<std::string> LiveTexts(const Board& board, const std::string& base) {
  const std::string brd = board.ReadFile("BBS/MSGS/" + base + ".BRD");
  const std::string mix = board.ReadFile("BBS/MSGS/" + base + ".MIX");
  std::vector<std::string> texts;
  for (size_t at = 0; at + sizeof(qs::MessageIndexEntry) <= mix.size(); at += sizeof(qs::MessageIndexEntry)) {
    qs::MessageIndexEntry entry;
    std::memcpy(&entry, mix.data() + at, sizeof entry);
    if (!entry.EntryFlags.contains(qs::kActive) || entry.HeaderPos.get() < 0) continue;
    qs::MessageHeader header;
    std::memcpy(&header, brd.data() + entry.HeaderPos.get(), sizeof header);
    const std::string text =
        brd.substr(static_cast<size_t>(header.TextPos.get()), static_cast<size_t>(header.TextLength.get()));
    // One line: 0xFF, its length, its characters.
    texts.push_back(text.size() >= 2 ? text.substr(2) : text);
  }
  return texts;
}

}  // namespace qt
