// The field editor on arbitrary key streams, fields and incoming texts.
// Input: column, row, width, text length, the text, then the keys. The edit
// ends at Enter or Escape, or at the end of the keys (which stops the run).
// Beyond "no crash": an edit that ends at Enter keeps at most the field's
// width and no trailing blank, and Escape gives back the incoming text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/shortstring.h"
#include "install/fieldedit.h"
#include "platform/console.h"
#include "platform/doserror.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Which key ended the edit: the last of the keys it read, or 0 when the keys
// ran out. Extended keys are two bytes, so the scan follows them.
uint8_t EndingKey(std::string_view keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    uint8_t key = static_cast<uint8_t>(keys[i]);
    if (key == 0) {
      ++i;
    } else if (key == 13 || key == 27) {
      return key;
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t column = data[0];
  const uint8_t row = data[1];
  const uint8_t width = data[2];
  const size_t text_length = std::min<size_t>(data[3], size - 4);
  std::string_view incoming(reinterpret_cast<const char*>(data) + 4, text_length);
  std::string_view keys(reinterpret_cast<const char*>(data) + 4 + text_length, size - 4 - text_length);

  qp::Console console{std::string(keys)};
  qc::ShortString<255> text{};
  text = incoming;
  const int cursor_column = console.CursorColumn();
  const int cursor_row = console.CursorRow();
  try {
    qi::EditField(console, qi::FieldColourSet{}, column, row, text, width);
  } catch (const qp::SetupError& error) {
    Check(EndingKey(keys) == 0);  // only the end of the keys stops an edit
    return 0;
  }
  const uint8_t ending = EndingKey(keys);
  if (ending == 27) {
    Check(text.str() == incoming);
  } else if (ending == 13 && width >= 1) {
    std::string edited = text.str();
    Check(edited.size() <= width);
    Check(edited.empty() || edited.back() != ' ');
  }
  Check(console.CursorColumn() == cursor_column && console.CursorRow() == cursor_row);
  return 0;
}
