// The list of a kept night (NIGHT.LST) from arbitrary bytes. Beyond "no
// crash": a list that is read is written back as a list that reads the same,
// so what the night wrote is what the undo and the check act on; and a list
// is read only whole.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "store/keptnights.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<qs::KeptNight> night = qs::ParseManifest(text);
  if (!night) return 0;
  const std::string written = qs::ManifestText(*night);
  const std::optional<qs::KeptNight> again = qs::ParseManifest(written);
  Check(again.has_value());
  Check(qs::ManifestText(*again) == written);
  Check(again->files.size() == night->files.size() && again->ended == night->ended);
  // A list cut anywhere short of its end is no list.
  if (!text.empty() && text.size() < 4096) Check(!qs::ParseManifest(text.substr(0, text.size() - 1)).has_value());
  return 0;
}
