#include "platform/drivesource.h"

#include <cstdlib>

#include "platform/doserror.h"
#include "platform/dosboxconf.h"

namespace qp {
namespace {

std::optional<std::string> NonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

const Drive* FindIn(const std::vector<Drive>& drives, char letter) {
  for (const Drive& drive : drives) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

DriveMap FromConfiguration(const DriveSettings& settings) {
  ConfiguredMounts mounts = ReadDosboxConfiguration(*settings.dosbox_conf, settings.home);
  if (mounts.drives.empty()) {
    throw SetupError("QUARNELL_DOSBOX_CONF=" + *settings.dosbox_conf +
                     ": no mount line in the [autoexec] sections of these files mounts a drive; list the files "
                     "the emulator is started with, or set QUARNELL_DRIVES");
  }
  return DriveMap::Of(std::move(mounts.drives), "QUARNELL_DOSBOX_CONF=" + *settings.dosbox_conf,
                      std::move(mounts.ignored));
}

// Letters on which both maps agree become the map; the others are kept as
// conflicts that stop a run the moment a path on them is used.
DriveMap Agreed(const DriveMap& configured, const DriveMap& variable) {
  std::vector<Drive> drives;
  std::vector<DriveConflict> conflicts;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const Drive* mounted = FindIn(configured.drives(), letter);
    const Drive* mapped = FindIn(variable.drives(), letter);
    if (mounted == nullptr && mapped == nullptr) continue;
    if (mounted != nullptr && mapped != nullptr && mounted->host_root == mapped->host_root) {
      drives.push_back(*mounted);
      continue;
    }
    DriveConflict conflict{letter, "no mount", "no entry", {}};
    if (mounted != nullptr) {
      conflict.from_configuration = mounted->host_root + " (" + mounted->origin + ")";
      conflict.roots.push_back(mounted->host_root);
    }
    if (mapped != nullptr) {
      conflict.from_variable = mapped->host_root + " (" + mapped->origin + ")";
      conflict.roots.push_back(mapped->host_root);
    }
    conflicts.push_back(conflict);
  }
  std::vector<IgnoredMount> ignored = configured.ignored();
  return DriveMap::Of(std::move(drives), configured.source() + " and " + variable.source(), std::move(ignored),
                      std::move(conflicts));
}

}  // namespace

DriveSettings DriveSettings::FromEnvironment() {
  DriveSettings settings;
  settings.drives = NonEmptyVariable("QUARNELL_DRIVES");
  settings.dosbox_conf = NonEmptyVariable("QUARNELL_DOSBOX_CONF");
  if (const char* home = std::getenv("HOME")) settings.home = home;
  return settings;
}

DriveMap MakeDriveMap(const DriveSettings& settings) {
  if (settings.dosbox_conf && settings.drives) {
    return Agreed(FromConfiguration(settings), DriveMap::Parse(*settings.drives));
  }
  if (settings.dosbox_conf) return FromConfiguration(settings);
  if (settings.drives) return DriveMap::Parse(*settings.drives);
  const std::string source = "neither QUARNELL_DOSBOX_CONF nor QUARNELL_DRIVES is set, so C: is /";
  return DriveMap::Of({Drive{'C', "/", source}}, source);
}

}  // namespace qp
