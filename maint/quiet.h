#pragma once
// duskwork --quiet: a night that goes well shows nothing, so that cron mails
// the sysop only the nights that need him. What a run would have shown goes
// nowhere; the lines that say why it did no night's work, and those about
// what the night could not do and went on without (a base it could not
// open), go to standard error, as does the "Runtime error" line of a night
// that fails (the program routes that one). A base with no message files
// yet is no problem and stays silent.

#include <cstdint>
#include <string_view>

#include "maint/output.h"
#include "maint/screen.h"

namespace qm {

// The local console of a quiet run: it takes every character and shows none.
class QuietConsole : public LocalConsole {
 public:
  void Write(uint8_t) override {}
  void LineFeed() override {}
  void Clear() override {}
  void SetAttribute(uint8_t) override {}
  void DosCharOut(uint8_t) override {}
};

class QuietScreen : public Screen {
 public:
  void TextColour(int) override {}
  void Line(std::string_view) override {}
  void Progress(std::string_view) override {}
  void EndProgress() override {}
  // Both on standard error in UTF-8, without colour.
  void Failure(std::string_view cp437) override;
  void Problem(std::string_view cp437) override { Failure(cp437); }
};

}  // namespace qm
