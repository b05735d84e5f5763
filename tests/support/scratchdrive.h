#pragma once
// A scratch drive C for the installer's unit tests: a temporary directory
// mapped through QUARNELL_DRIVES, with the start directory C:\BBS as the
// current directory for the length of a test.

#include <gtest/gtest.h>
#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/drives.h"
#include "platform/seam.h"
#include "tests/support/scratchtree.h"

namespace qt {

class ScratchDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("BBS");
    tree_.Enter("BBS");
    qp::seam::Reset();
  }

  std::filesystem::path Host(const std::string& relative) const { return tree_.Host(relative); }
  void Put(const std::string& relative, const std::string& bytes) const { tree_.WriteFile(relative, bytes); }
  std::string Get(const std::string& relative) const { return tree_.ReadFile(relative); }
  bool Exists(const std::string& relative) const { return tree_.Exists(relative); }

  // Every row of the screen model, one per line.
  static std::string ScreenText(const qp::Console& console) {
    std::string text;
    for (int row = 1; row <= qp::kScreenRows; ++row) text += console.RowText(row) + "\n";
    return text;
  }

  qt::ScratchTree tree_;
};

}  // namespace qt
