#pragma once
// What the maintenance steps write to the local console: whole lines, each in
// the text colour that was last set (PC palette numbers), as CP437 bytes.

#include <string_view>

namespace qm {

class Screen {
 public:
  virtual ~Screen() = default;
  virtual void TextColour(int colour) = 0;
  virtual void Line(std::string_view cp437) = 0;
  // A line that tells why the run did no night's work (no board here, a
  // board held by another run, no node given). It is shown as a line; a
  // quiet run, which shows nothing else, shows it on standard error.
  virtual void Failure(std::string_view cp437) { Line(cp437); }
  // A line about something the night could not do and went on without (a
  // base it could not open, a file it left alone): shown as a line; a quiet
  // run shows it on standard error, so that cron mails it, and the exit
  // code stays as it is.
  virtual void Problem(std::string_view cp437) { Line(cp437); }
  // A transient status line (a pack's progress). It is replaced by the next
  // Progress and erased by EndProgress; shown only on a terminal.
  virtual void Progress(std::string_view cp437) = 0;
  virtual void EndProgress() = 0;
};

}  // namespace qm
