// Only platform/ makes host calls: the program folders and the layers
// between ask the DOS layer, which enforces what a file of the board needs
// (no link followed, a plain file, a read-only drive) once. Their unit tests
// may set up fixtures through the host calls.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The lines of the sources above platform/ that name a host call or include
// one of its headers, as "file:line: text"; `read` counts the files read.
std::vector<std::string> HostCallsAbovePlatform(const fs::path& root, int& read) {
  const char* const kForbidden[] = {"qp::host::", "platform/hostcalls.h", "platform/watch.h", "platform/seam.h"};
  std::vector<std::string> found;
  for (const char* folder : {"common", "store", "maint", "install", "check", "stats"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& path = entry.path();
      const std::string name = path.filename().string();
      if (!entry.is_regular_file() || name.ends_with("_test.cpp")) continue;
      if (path.extension() != ".cpp" && path.extension() != ".h") continue;
      std::ifstream in(path);
      ++read;
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        for (const char* text : kForbidden) {
          if (line.find(text) != std::string::npos) {
            found.push_back(fs::relative(path, root).string() + ":" + std::to_string(number) + ": " + line);
          }
        }
      }
    }
  }
  return found;
}

TEST(Layers, OnlyThePlatformMakesHostCalls) {
  int read = 0;
  const std::vector<std::string> found = HostCallsAbovePlatform(QUARNELL_SOURCE_DIR, read);
  EXPECT_GT(read, 100) << "the sources were not found under " << QUARNELL_SOURCE_DIR;
  std::string listing;
  for (const std::string& line : found) listing += line + "\n";
  EXPECT_TRUE(found.empty()) << listing;
}

}  // namespace
