#pragma once
// A scratch directory tree mapped as drive C for the unit tests. It maps
// QUARNELL_DRIVES to itself for the test's lifetime and puts back the
// variable, the current directory and the seam afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dospath.h"
#include "platform/drives.h"
#include "platform/seam.h"

namespace qt {

class ScratchTree {
 public:
  ScratchTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qtreeXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    old_directory_ = std::filesystem::current_path().string();
    if (const char* old = std::getenv("QUARNELL_DRIVES")) old_drives_ = old;
    if (const char* old = std::getenv("QUARNELL_DOSBOX_CONF")) old_conf_ = old;
    // The tree's map alone: an emulator configuration named outside would
    // have to agree with it.
    ::unsetenv("QUARNELL_DOSBOX_CONF");
    MapDrives("C=" + root_);
  }
  ~ScratchTree() {
    qp::seam::Reset();
    if (::chdir(old_directory_.c_str()) != 0) std::abort();
    if (old_drives_) {
      ::setenv("QUARNELL_DRIVES", old_drives_->c_str(), 1);
    } else {
      ::unsetenv("QUARNELL_DRIVES");
    }
    if (old_conf_) ::setenv("QUARNELL_DOSBOX_CONF", old_conf_->c_str(), 1);
    qp::ResetActiveDrives();
    std::error_code ignored;
    // A test may have taken the write bit off the root; without it nothing
    // inside could be removed.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Host(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }

  void MapDrives(const std::string& value) {
    ::setenv("QUARNELL_DRIVES", value.c_str(), 1);
    qp::ResetActiveDrives();
  }
  // Both change the tree behind the host layer, so it forgets what it had
  // listed of it.
  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Host(relative));
    qp::ForgetHostNames();
  }
  void WriteFile(const std::string& relative, const std::string& bytes) const {
    std::ofstream(Host(relative), std::ios::binary) << bytes;
    qp::ForgetHostNames();
  }
  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Host(relative)); }
  void SetMode(const std::string& relative, mode_t mode) const { ::chmod(Host(relative).c_str(), mode); }
  mode_t Mode(const std::string& relative) const {
    struct stat status {};
    ::stat(Host(relative).c_str(), &status);
    return status.st_mode & 07777;
  }
  // The host names in a directory of the tree, sorted.
  std::string Listing(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
  }
  void Enter(const std::string& relative) const {
    if (::chdir(Host(relative).c_str()) != 0) std::abort();
  }

 private:
  std::string root_;
  std::string old_directory_;
  std::optional<std::string> old_drives_;
  std::optional<std::string> old_conf_;
};

}  // namespace qt
