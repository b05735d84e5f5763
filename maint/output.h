#pragma once
// The output unit shared with the board: one path for every character shown
// on the local console and sent to a caller, colour control in ANSI and
// AVATAR codes (and a third code form), and the end handler that lets go of
// the serial driver.
//
// duskwork uses it with the local console only and no caller: no user is
// loaded, so no colour code is ever sent, and clearing the screen is all it
// does here. The board's other uses are kept whole so the two stay alike.

#include <cstdint>
#include <string>

#include "store/users.h"

namespace qm {

// The local screen as the unit drives it.
class LocalConsole {
 public:
  virtual ~LocalConsole() = default;
  virtual void Write(uint8_t c) = 0;              // the console writer, in its attribute
  virtual void LineFeed() = 0;                    // always the console writer
  virtual void Clear() = 0;                       // clear the local screen
  virtual void SetAttribute(uint8_t attr) = 0;    // the console's own text attribute
  virtual void DosCharOut(uint8_t c) = 0;         // the system's character output, raw
};

// The caller's side: a serial driver. Only called while the unit says the
// driver is active.
class RemotePort {
 public:
  virtual ~RemotePort() = default;
  virtual void Transmit(uint8_t c) = 0;  // send with wait
  virtual void Deinitialise() = 0;
};

// The printer echo of a clear screen.
class PrinterFile {
 public:
  virtual ~PrinterFile() = default;
  virtual void Write(const std::string& bytes) = 0;
};

struct OutputSwitches {
  bool LocalOn = true;
  bool LocalHold = false;
  bool LocalBellOff = false;
  bool DosOutput = false;  // on at the first ESC through OutChar, never off again
  bool EchoOn = true;
  bool MaskLocal = false;
  uint8_t MaskChar = 0;
  bool RemoteOn = false;
  bool RemoteHold = false;
  bool AltEmulation = false;
  bool PrinterOn = false;
  bool FossilActive = false;
  uint8_t FossilPort = 0;
};

struct OutputUnit {
  OutputSwitches switches;
  uint8_t CurrentAttr = 0;
  qs::UserRecord user{};  // the caller on line; all zero when nobody is
  LocalConsole* local = nullptr;
  RemotePort* remote = nullptr;
  PrinterFile* printer = nullptr;
};

void OutChar(OutputUnit& unit, uint8_t c);
void ControlChar(OutputUnit& unit, uint8_t c);
void SendRemoteChar(OutputUnit& unit, uint8_t c);
void SendRemoteText(OutputUnit& unit, const std::string& text);
void SendRemoteLine(OutputUnit& unit, const std::string& text);
void DosCharOut(OutputUnit& unit, uint8_t c);
void FossilSend(OutputUnit& unit, uint8_t c);
void FossilDone(OutputUnit& unit);

bool GraphicsTerminal(const OutputUnit& unit);
bool AvatarTerminal(const OutputUnit& unit);

// The ANSI sequence that takes the terminal from CurrentAttr to attr; when it
// has to reset first, CurrentAttr becomes 7.
std::string AnsiColourSequence(OutputUnit& unit, uint8_t attr);
void SendAvatarColour(OutputUnit& unit, uint8_t attr);
void SetAttribute(OutputUnit& unit, uint8_t attr);
void SetColourCode(OutputUnit& unit, int code);
void SyncLocalColour(OutputUnit& unit);
void ClearScreen(OutputUnit& unit);

// Installed first thing in a run: on every end of the program (normal end,
// exit code, run-time error) it lets go of the serial driver, then the end
// handler it displaced runs in turn (the one made before it ends after it).
class EndHandler {
 public:
  explicit EndHandler(OutputUnit& unit) : unit_(unit) {}
  ~EndHandler() { FossilDone(unit_); }
  EndHandler(const EndHandler&) = delete;
  EndHandler& operator=(const EndHandler&) = delete;

 private:
  OutputUnit& unit_;
};

}  // namespace qm
