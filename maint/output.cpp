#include "maint/output.h"

#include "platform/colours.h"

namespace qm {
namespace {

constexpr uint8_t kColourSwap[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr uint8_t kEsc = 27;

bool Printable(uint8_t c) { return c >= 32; }

void LocalEcho(OutputUnit& unit, uint8_t c) {
  const OutputSwitches& s = unit.switches;
  if (c == 10 || c == 12 || c == 0) return;
  if (c == 7 && s.LocalBellOff) return;
  if (s.LocalHold || !s.LocalOn || !unit.local) return;
  if (s.DosOutput) {
    DosCharOut(unit, c);
  } else {
    unit.local->Write(c);
  }
}

// The colour terms of attr against `from`, each behind ";" unless the text so
// far ends in "[" or ";".
void AppendTerm(std::string& text, const std::string& term) {
  if (!text.empty() && text.back() != '[' && text.back() != ';') text += ';';
  text += term;
}

// The board's own ANSI form, as callers' terminals have always been sent it:
// only the terms that change, intensity as bold. The local terminal's form
// from a reset is qp::AnsiEscapeOfAttribute.
std::string ColourTerms(std::string start, uint8_t from, uint8_t attr) {
  std::string text = std::move(start);
  const size_t before = text.size();
  if ((attr & 7) != (from & 7)) AppendTerm(text, std::string("3") + qp::AnsiDigitOfPc(attr));
  if ((attr & 0x70) != (from & 0x70)) AppendTerm(text, std::string("4") + qp::AnsiDigitOfPc(attr >> 4));
  if (attr & 0x80) AppendTerm(text, "5");
  if (attr & 0x08) AppendTerm(text, "1");
  if (text.size() == before) AppendTerm(text, std::string("3") + qp::AnsiDigitOfPc(attr));
  return text + "m";
}

bool UserFlag(const OutputUnit& unit, int flag) { return unit.user.UserFlags.contains(flag); }

}  // namespace

void OutChar(OutputUnit& unit, uint8_t c) {
  OutputSwitches& s = unit.switches;
  if (c == 29) return;
  if (!s.EchoOn && Printable(c) && s.MaskLocal) c = s.MaskChar;
  if (c == kEsc) s.DosOutput = true;
  LocalEcho(unit, c);
  if (Printable(c) && !s.EchoOn) c = s.MaskChar;
  if (s.RemoteOn) SendRemoteChar(unit, c);
  if (c < 32) ControlChar(unit, c);
}

void ControlChar(OutputUnit& unit, uint8_t c) {
  switch (c) {
    case 7:
      // Old modems swallow the characters right behind a bell.
      if (unit.switches.RemoteOn) {
        for (int i = 0; i < 4; ++i) SendRemoteChar(unit, 0);
      }
      break;
    case 10:
      if (unit.switches.LocalOn && unit.local) unit.local->LineFeed();
      break;
    case 12:
      if (unit.switches.LocalOn && unit.local) unit.local->Clear();
      break;
    default:
      break;
  }
}

void SendRemoteChar(OutputUnit& unit, uint8_t c) {
  if (!unit.switches.RemoteHold) FossilSend(unit, c);
}

void SendRemoteText(OutputUnit& unit, const std::string& text) {
  for (char c : text) SendRemoteChar(unit, static_cast<uint8_t>(c));
}

void SendRemoteLine(OutputUnit& unit, const std::string& text) { SendRemoteText(unit, text + "\r"); }

void DosCharOut(OutputUnit& unit, uint8_t c) {
  if (unit.local) unit.local->DosCharOut(c);
}

void FossilSend(OutputUnit& unit, uint8_t c) {
  if (unit.switches.FossilActive && unit.remote) unit.remote->Transmit(c);
}

void FossilDone(OutputUnit& unit) {
  if (!unit.switches.FossilActive) return;
  unit.switches.FossilActive = false;
  if (unit.remote) unit.remote->Deinitialise();
}

bool GraphicsTerminal(const OutputUnit& unit) {
  return UserFlag(unit, qs::kFlagAvatar) || UserFlag(unit, qs::kFlagAnsi);
}

bool AvatarTerminal(const OutputUnit& unit) {
  return UserFlag(unit, qs::kFlagAvatar) && !unit.switches.AltEmulation;
}

std::string AnsiColourSequence(OutputUnit& unit, uint8_t attr) {
  const uint8_t lost = unit.CurrentAttr & ~attr;
  std::string start = "\x1b[";
  if (lost & 0x88) {
    start = "\x1b[0";
    unit.CurrentAttr = 7;
  }
  return ColourTerms(start, unit.CurrentAttr, attr);
}

void SendAvatarColour(OutputUnit& unit, uint8_t attr) {
  if (unit.switches.AltEmulation) {
    if ((attr & 0x70) == 0) {
      SendRemoteChar(unit, 20);
      SendRemoteChar(unit, attr | 0x70);
    } else {
      SendRemoteChar(unit, 20);
      SendRemoteChar(unit, 'C');
      SendRemoteChar(unit, attr);
    }
    return;
  }
  uint8_t code = attr & 0x7F;
  if (unit.user.TerminalVariant == 2) {
    code = static_cast<uint8_t>(16 * kColourSwap[(attr >> 4) & 7] + kColourSwap[attr & 15]);
    code |= attr & 0x80;
  }
  SendRemoteChar(unit, 22);
  SendRemoteChar(unit, 1);
  SendRemoteChar(unit, code);
  if (attr & 0x80) {
    SendRemoteChar(unit, 22);
    SendRemoteChar(unit, 2);
  }
}

void SetAttribute(OutputUnit& unit, uint8_t attr) {
  if (attr == unit.CurrentAttr && !unit.switches.DosOutput) return;
  const std::string sequence = AnsiColourSequence(unit, attr);
  unit.CurrentAttr = attr;
  if (GraphicsTerminal(unit)) {
    if (unit.switches.RemoteOn) {
      if (AvatarTerminal(unit) || unit.switches.AltEmulation) {
        SendAvatarColour(unit, attr);
      } else {
        SendRemoteText(unit, sequence);
      }
    }
    if (unit.switches.LocalOn && unit.local) {
      unit.local->SetAttribute(attr);
      // A console ANSI driver may hold any colour by now: give it the full
      // form from a reset.
      if (unit.switches.DosOutput) {
        for (char c : ColourTerms("\x1b[0;", 7, attr)) DosCharOut(unit, static_cast<uint8_t>(c));
      }
    }
  }
  SyncLocalColour(unit);
}

void SetColourCode(OutputUnit& unit, int code) {
  if (code < 0 || code > 9 || !GraphicsTerminal(unit)) return;
  const uint8_t* row = UserFlag(unit, qs::kFlagColour) ? unit.user.ColourAttributes : unit.user.MonoAttributes;
  SetAttribute(unit, row[code]);
}

void SyncLocalColour(OutputUnit& unit) {
  // Foreground with blink from bit 7, background from bits 4-6: the whole
  // attribute, as the console holds it.
  if (GraphicsTerminal(unit) && unit.local) unit.local->SetAttribute(unit.CurrentAttr);
}

void ClearScreen(OutputUnit& unit) {
  if (GraphicsTerminal(unit)) {
    if (unit.switches.RemoteOn) SendRemoteLine(unit, AvatarTerminal(unit) ? std::string("\x0c") : "\x1b[2J");
    if (unit.switches.LocalOn && unit.local) unit.local->Clear();
  } else {
    OutChar(unit, 12);
  }
  if (unit.switches.PrinterOn && unit.printer) unit.printer->Write("\x0c\r\n");
  SetColourCode(unit, 1);
}

}  // namespace qm
