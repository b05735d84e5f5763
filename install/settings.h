#pragma once
// The initial passwords of a fresh board. They are settings, not part of the
// program, and are never shown or logged.

#include <string>

namespace qi {

struct InstallSettings {
  std::string system_password1 = "QUILT";
  std::string system_password3 = "CANDLE";
  std::string sysop_password = "QUILT";
};

// QUARNELL_SYSTEM_PASSWORD1, QUARNELL_SYSTEM_PASSWORD3 and
// QUARNELL_SYSOP_PASSWORD; an unset or empty variable keeps the default.
InstallSettings SettingsFromEnvironment();

}  // namespace qi
