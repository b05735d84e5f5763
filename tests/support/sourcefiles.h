#pragma once
// The project's own files as the end-to-end tests read them: the README, the
// manual pages, the example units (QUARNELL_SOURCE_DIR is the source tree).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace qt {

// The bytes of a file of the source tree; a failure of the test where it is
// missing.
inline std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(QUARNELL_SOURCE_DIR "/") + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative << " is missing";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qt
