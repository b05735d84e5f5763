#include "maint/output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recordfile.h"

namespace qm {
namespace {

// Records what the unit does to the local console, as a readable trace.
class RecordingConsole : public LocalConsole {
 public:
  void Write(uint8_t c) override { trace += std::string(1, static_cast<char>(c)); }
  void LineFeed() override { trace += "<LF>"; }
  void Clear() override { trace += "<CLS>"; }
  void SetAttribute(uint8_t attr) override { trace += "<A" + std::to_string(attr) + ">"; }
  void DosCharOut(uint8_t c) override { dos += static_cast<char>(c); }
  std::string trace;
  std::string dos;
};

class RecordingPort : public RemotePort {
 public:
  void Transmit(uint8_t c) override { sent += static_cast<char>(c); }
  void Deinitialise() override { ++deinitialised; }
  std::string sent;
  int deinitialised = 0;
};

struct Unit {
  Unit() {
    unit.local = &console;
    unit.remote = &port;
  }
  // A caller on line through an active serial driver.
  void Online(std::vector<int> flags, uint8_t variant = 0) {
    unit.switches.RemoteOn = true;
    unit.switches.FossilActive = true;
    for (int f : flags) unit.user.UserFlags.insert(f);
    unit.user.TerminalVariant = variant;
  }
  RecordingConsole console;
  RecordingPort port;
  OutputUnit unit;
};

TEST(AnsiColourSequence, Examples) {
  struct Case {
    uint8_t from, to;
    const char* sequence;
    uint8_t current_after;  // CurrentAttr after the call (7 after a reset)
  };
  const Case cases[] = {
      {7, 14, "\x1b[33;1m", 7},  {14, 7, "\x1b[0;37m", 7},  {7, 31, "\x1b[44;1m", 7},
      {143, 15, "\x1b[0;1m", 7}, {14, 14, "\x1b[1m", 14},   {30, 31, "\x1b[37;1m", 30},
      {7, 7, "\x1b[37m", 7},     {0x17, 0x97, "\x1b[5m", 0x17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    OutputUnit unit;
    unit.CurrentAttr = c.from;
    EXPECT_EQ(AnsiColourSequence(unit, c.to), c.sequence);
    EXPECT_EQ(unit.CurrentAttr, c.current_after);
  }
}

TEST(SendAvatarColour, Forms) {
  struct Case {
    const char* name;
    bool alt;
    uint8_t variant, attr;
    std::string sent;
  };
  const Case cases[] = {
      {"plain", false, 0, 0x1E, std::string("\x16\x01\x1E", 3)},
      {"swapped red and blue", false, 2, 0x1E, std::string("\x16\x01\x4B", 3)},
      {"blink", false, 0, 0x9E, std::string("\x16\x01\x1E\x16\x02", 5)},
      {"swapped blink", false, 2, 0x9E, std::string("\x16\x01\xCB\x16\x02", 5)},
      {"third form, black background", true, 2, 0x0E, std::string("\x14\x7E", 2)},
      {"third form, background", true, 0, 0x1E, std::string("\x14" "C\x1E", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unit u;
    u.Online({12}, c.variant);
    u.unit.switches.AltEmulation = c.alt;
    SendAvatarColour(u.unit, c.attr);
    EXPECT_EQ(u.port.sent, c.sent);
  }
}

TEST(SetAttribute, SameColourWithoutDosOutputSendsNothing) {
  Unit u;
  u.Online({15});
  u.unit.CurrentAttr = 14;
  SetAttribute(u.unit, 14);
  EXPECT_EQ(u.port.sent, "");
  EXPECT_EQ(u.console.trace, "");
}

TEST(SetAttribute, WithDosOutputTheConsoleGetsTheFullForm) {
  struct Case {
    uint8_t from, to;
    const char* remote;
    const char* local;
  };
  const Case cases[] = {{14, 14, "\x1b[1m", "\x1b[0;33;1m"}, {30, 31, "\x1b[37;1m", "\x1b[0;44;1m"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    Unit u;
    u.Online({15});
    u.unit.switches.DosOutput = true;
    u.unit.CurrentAttr = c.from;
    SetAttribute(u.unit, c.to);
    EXPECT_EQ(u.port.sent, c.remote);
    EXPECT_EQ(u.console.dos, c.local);
    EXPECT_EQ(u.unit.CurrentAttr, c.to);
    EXPECT_EQ(u.console.trace, "<A" + std::to_string(c.to) + "><A" + std::to_string(c.to) + ">");
  }
}

TEST(SetAttribute, AvatarCallerGetsAvatarCodes) {
  Unit u;
  u.Online({12});
  u.unit.CurrentAttr = 7;
  SetAttribute(u.unit, 0x1E);
  EXPECT_EQ(u.port.sent, std::string("\x16\x01\x1E", 3));
}

TEST(SetAttribute, NoUserMeansNoColourAnywhere) {
  Unit u;
  u.unit.switches.RemoteOn = true;
  u.unit.switches.FossilActive = true;
  SetAttribute(u.unit, 14);
  EXPECT_EQ(u.unit.CurrentAttr, 14);
  EXPECT_EQ(u.port.sent, "");
  EXPECT_EQ(u.console.trace, "");
  SetColourCode(u.unit, 3);
  EXPECT_EQ(u.unit.CurrentAttr, 14);
}

TEST(SetColourCode, PicksTheRowByTheColourFlag) {
  Unit u;
  u.Online({15});
  for (int n = 0; n < 10; ++n) {
    u.unit.user.MonoAttributes[n] = static_cast<uint8_t>(0x70 + n);
    u.unit.user.ColourAttributes[n] = static_cast<uint8_t>(0x10 + n);
  }
  SetColourCode(u.unit, 3);
  EXPECT_EQ(u.unit.CurrentAttr, 0x73);
  u.unit.user.UserFlags.insert(qs::kFlagColour);
  SetColourCode(u.unit, 3);
  EXPECT_EQ(u.unit.CurrentAttr, 0x13);
  SetColourCode(u.unit, 10);
  EXPECT_EQ(u.unit.CurrentAttr, 0x13);
}

TEST(OutChar, Examples) {
  {
    Unit u;
    u.Online({});
    OutChar(u.unit, 29);
    EXPECT_EQ(u.console.trace + u.console.dos + u.port.sent, "");
  }
  {
    Unit u;
    u.Online({});
    OutChar(u.unit, 7);
    EXPECT_EQ(u.port.sent, std::string("\x07\0\0\0\0", 5));
    EXPECT_EQ(u.console.trace, "\x07");
    u.unit.switches.LocalBellOff = true;
    OutChar(u.unit, 7);
    EXPECT_EQ(u.console.trace, "\x07");
  }
  {
    Unit u;
    OutChar(u.unit, 'a');
    OutChar(u.unit, 27);
    OutChar(u.unit, '[');
    EXPECT_TRUE(u.unit.switches.DosOutput);
    EXPECT_EQ(u.console.trace, "a");
    EXPECT_EQ(u.console.dos, "\x1b[");
    OutChar(u.unit, 10);  // the line feed stays with the console writer
    EXPECT_EQ(u.console.trace, "a<LF>");
  }
  {
    Unit u;
    u.Online({});
    u.unit.switches.EchoOn = false;
    u.unit.switches.MaskChar = '*';
    OutChar(u.unit, 'p');
    EXPECT_EQ(u.console.trace, "p");
    EXPECT_EQ(u.port.sent, "*");
    u.unit.switches.MaskLocal = true;
    OutChar(u.unit, 'q');
    EXPECT_EQ(u.console.trace, "p*");
    OutChar(u.unit, 13);  // control codes are never masked
    EXPECT_EQ(u.port.sent, "**\r");
  }
  {
    Unit u;
    OutChar(u.unit, 12);
    OutChar(u.unit, 0);
    EXPECT_EQ(u.console.trace, "<CLS>");
  }
}

TEST(ClearScreen, ForCallersAndLocally) {
  Unit none;
  ClearScreen(none.unit);
  EXPECT_EQ(none.console.trace, "<CLS>");

  Unit ansi;
  ansi.Online({15});
  ClearScreen(ansi.unit);
  EXPECT_EQ(ansi.port.sent.substr(0, 5), "\x1b[2J\r");
  EXPECT_EQ(ansi.console.trace.substr(0, 5), "<CLS>");

  Unit avatar;
  avatar.Online({12});
  ClearScreen(avatar.unit);
  EXPECT_EQ(avatar.port.sent.substr(0, 2), "\x0c\r");
}

TEST(EndHandler, LetsGoOfAnActiveDriverOnce) {
  Unit u;
  u.unit.switches.FossilActive = true;
  { EndHandler handler(u.unit); }
  EXPECT_EQ(u.port.deinitialised, 1);
  EXPECT_FALSE(u.unit.switches.FossilActive);
  { EndHandler handler(u.unit); }
  EXPECT_EQ(u.port.deinitialised, 1);
}

}  // namespace
}  // namespace qm
