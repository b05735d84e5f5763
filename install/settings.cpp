#include "install/settings.h"

#include <cstdlib>

namespace qi {
namespace {

void TakeFromEnvironment(const char* name, std::string& value) {
  // Set but empty counts as unset: a board must not start with no password.
  const char* text = std::getenv(name);
  if (text != nullptr && *text != 0) value = text;
}

}  // namespace

InstallSettings SettingsFromEnvironment() {
  InstallSettings settings;
  TakeFromEnvironment("QUARNELL_SYSTEM_PASSWORD1", settings.system_password1);
  TakeFromEnvironment("QUARNELL_SYSTEM_PASSWORD3", settings.system_password3);
  TakeFromEnvironment("QUARNELL_SYSOP_PASSWORD", settings.sysop_password);
  return settings;
}

}  // namespace qi
