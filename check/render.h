#pragma once
// The report as people and scripts read it.

#include <string>

#include "check/report.h"

namespace qk {

// Problems first, one line each with the file and the offset; then one line
// for every file and base; then the verdict. colour: terminal escapes.
// UTF-8 (the board's CP437 names shown as their glyphs).
std::string RenderText(const Report& report, bool colour);

// One JSON object: the verdict, and for every item its facts and findings.
std::string RenderJson(const Report& report);

}  // namespace qk
