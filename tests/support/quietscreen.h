#pragma once
// A console for the maintenance steps that shows nothing, for the tests and
// fuzz targets that run a pack only for what it leaves on disk.

#include <string_view>

#include "maint/screen.h"

namespace qt {

class QuietScreen : public qm::Screen {
 public:
  void TextColour(int) override {}
  void Line(std::string_view) override {}
  void Progress(std::string_view) override {}
  void EndProgress() override {}
};

}  // namespace qt
