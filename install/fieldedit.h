#pragma once
// The single-line field editor in which the operator edits each path.

#include <cstdint>

#include "common/shortstring.h"
#include "platform/console.h"

namespace qi {

// Edits `text` in a field of `width` characters at window position
// (column, row), in FieldColours. Enter keeps the field's text without its
// trailing blanks (at most `width` characters); Escape gives back the text as
// it came in. The cursor and the colour are restored afterwards.
void EditField(qp::Console& console, uint8_t column, uint8_t row, qc::ShortString<255>& text, uint8_t width);

// EditField at the cursor; the cursor ends at the start of the field.
void EditFieldHere(qp::Console& console, qc::ShortString<255>& text, uint8_t width);

}  // namespace qi
