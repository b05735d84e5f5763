#include "tests/support/fuzzscratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/dospath.h"
#include "store/status.h"

namespace qt {

namespace fs = std::filesystem;

const std::string& ScratchRoot() {
  // Never destroyed: the handler that removes the directory at exit runs
  // after the statics are gone.
  static const std::string* root = [] {
    std::string pattern = (fs::temp_directory_path() / "qfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    setenv("QUARNELL_DRIVES", ("C=" + pattern).c_str(), 1);
    qp::ResetActiveDrives();
    fs::current_path(pattern);
    // Leave no scratch directories behind a fuzzing session.
    std::atexit([] { std::error_code ignored; fs::remove_all(*root, ignored); });
    return new std::string(pattern);
  }();
  return *root;
}

void ClearScratch() {
  for (const auto& entry : fs::directory_iterator(ScratchRoot())) {
    // A target may have left a file read-only; remove_all copes with that.
    fs::remove_all(entry.path());
  }
}

void MakeHostDir(const std::string& host_path) { fs::create_directories(host_path); }

void WriteHostFile(const std::string& host_path, std::string_view bytes) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + host_path);
}

std::string ReadHostFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  while (pieces.size() + 1 < parts) {
    size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  pieces.emplace_back(rest);
  pieces.resize(parts);
  return pieces;
}

void SilenceStandardOutput() {
  std::fflush(stdout);
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
  }
}

std::string WithScratchPaths(std::string status_bytes, int sysop_logs_below) {
  if (status_bytes.size() < sizeof(qs::StatusRecord)) return status_bytes;
  qs::StatusRecord status;
  std::memcpy(&status, status_bytes.data(), sizeof status);
  status.GfilesPath = "C:\\BBS\\GFILES\\";
  status.TrapPath = "C:\\BBS\\TRAP\\";
  status.MsgsPath = "C:\\BBS\\MSGS\\";
  if (sysop_logs_below > 0) status.SysopLogCount %= sysop_logs_below;
  std::memcpy(status_bytes.data(), &status, sizeof status);
  return status_bytes;
}

}  // namespace qt
