#pragma once
// A scratch drive C for the installer's unit tests: a temporary directory
// mapped through QUARNELL_DRIVES, with the start directory C:\BBS as the
// current directory for the length of a test.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/drives.h"
#include "platform/system.h"

namespace qi::testing {

class ScratchDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarnell-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directory(root_ / "BBS");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "BBS");
    if (const char* drives = std::getenv("QUARNELL_DRIVES")) previous_drives_ = drives;
    setenv("QUARNELL_DRIVES", ("C=" + root_.string()).c_str(), 1);
    qp::ResetActiveDrives();
    qp::seam::Reset();
  }
  void TearDown() override {
    qp::seam::Reset();
    std::filesystem::current_path(previous_);
    if (previous_drives_) {
      setenv("QUARNELL_DRIVES", previous_drives_->c_str(), 1);
    } else {
      unsetenv("QUARNELL_DRIVES");
    }
    qp::ResetActiveDrives();
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }
  void Put(const std::string& relative, const std::string& bytes) const {
    std::ofstream(Host(relative), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Host(relative)); }

  // Every row of the screen model, one per line.
  static std::string ScreenText(const qp::Console& console) {
    std::string text;
    for (int row = 1; row <= qp::kScreenRows; ++row) text += console.RowText(row) + "\n";
    return text;
  }

  std::filesystem::path root_;
  std::filesystem::path previous_;
  std::optional<std::string> previous_drives_;
};

}  // namespace qi::testing
