#pragma once
// The single-line field editor in which the operator edits each path.

#include <cstdint>

#include "common/shortstring.h"
#include "platform/console.h"

namespace qi {

// The colours of a field: while it is edited and once it is finished. The
// installer edits every field in the defaults (11, 0, 15, 1).
struct FieldColourSet {
  uint8_t NormalForeground = 11;
  uint8_t NormalBackground = 0;
  uint8_t EditForeground = 15;
  uint8_t EditBackground = 1;
};

// Edits `text` in a field of `width` characters at window position
// (column, row), in `colours`. Enter keeps the field's text without its
// trailing blanks (at most `width` characters); Escape gives back the text as
// it came in. The cursor and the colour are restored afterwards.
void EditField(qp::Console& console, const FieldColourSet& colours, uint8_t column, uint8_t row,
               qc::ShortString<255>& text, uint8_t width);

// EditField at the cursor; the cursor ends at the start of the field.
void EditFieldHere(qp::Console& console, const FieldColourSet& colours, qc::ShortString<255>& text, uint8_t width);

}  // namespace qi
