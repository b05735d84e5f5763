#include "install/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qi {
namespace {

TEST(InstallSettings, PasswordsFromTheEnvironmentEmptyKeepsTheDefault) {
  unsetenv("QUARNELL_SYSTEM_PASSWORD1");
  setenv("QUARNELL_SYSTEM_PASSWORD3", "", 1);
  setenv("QUARNELL_SYSOP_PASSWORD", "HEDGEHOG", 1);
  const InstallSettings settings = SettingsFromEnvironment();
  EXPECT_EQ(settings.system_password1, "QUILT");
  EXPECT_EQ(settings.system_password3, "CANDLE");
  EXPECT_EQ(settings.sysop_password, "HEDGEHOG");
  unsetenv("QUARNELL_SYSTEM_PASSWORD3");
  unsetenv("QUARNELL_SYSOP_PASSWORD");
}

}  // namespace
}  // namespace qi
