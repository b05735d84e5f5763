// DOS path resolution on arbitrary names, and the drive map on arbitrary
// QUARNELL_DRIVES values. Beyond "no crash": a resolved host path never
// leaves its drive's directory, whatever ".." or separators the name holds,
// since the packer erases and replaces the files that such names reach.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/doserror.h"
#include "platform/dospath.h"
#include "platform/drives.h"
#include "tests/support/fuzzscratch.h"

namespace {

std::string g_drive_c;  // host directory of drive C
std::string g_drive_d;  // host directory of drive D, inside C

void BuildTree() {
  const std::string& root = qt::ScratchRoot();
  g_drive_c = root + "/c";
  g_drive_d = root + "/c/BBS/msgs";
  qt::MakeHostDir(root + "/c/BBS/GFILES");
  qt::MakeHostDir(root + "/c/BBS/msgs");
  qt::MakeHostDir(root + "/c/Long Name Dir");
  qt::MakeHostDir(root + "/outside");
  qt::WriteHostFile(root + "/c/BBS/GFILES/USER.LST", "x");
  qt::WriteHostFile(root + "/c/BBS/GFILES/user.lst", "y");  // folds onto USER.LST
  qt::WriteHostFile(root + "/c/BBS/msgs/GENERAL.BRD", "");
  qt::WriteHostFile(root + "/c/a.b", "");
  qt::WriteHostFile(root + "/outside/SECRET.DAT", "");
  setenv("QUARNELL_DRIVES", ("C=" + g_drive_c + ";D=" + g_drive_d).c_str(), 1);
  qp::ResetActiveDrives();
  if (chdir((g_drive_c + "/BBS").c_str()) != 0) std::abort();
}

bool Within(const std::string& host, const std::string& root) {
  if (host.compare(0, root.size(), root) != 0) return false;
  return host.size() == root.size() || host[root.size()] == '/';
}

bool HasDotComponent(std::string_view host) {
  return host.find("/../") != std::string_view::npos || host.ends_with("/..") ||
         host.find("/./") != std::string_view::npos || host.ends_with("/.");
}

void Check(bool holds) {
  if (!holds) std::abort();
}

void ResolveName(std::string_view name, qp::Lookup lookup) {
  try {
    std::string host = qp::HostPath(name, lookup, "fuzz");
    Check(Within(host, g_drive_c));  // D lies inside C
    Check(!HasDotComponent(host));
  } catch (const qp::DosError& error) {
    Check(error.code() == 2 || error.code() == 3 || error.code() == 5);
  }
}

void ExpandName(std::string_view name) {
  try {
    std::string full = qp::FullDosPath(name);
    Check(full.size() >= 3 && full[1] == ':' && full[2] == '\\');
    Check(full[0] >= 'A' && full[0] <= 'Z');
    qp::DriveNumberOf(name);
  } catch (const qp::DosError&) {
  } catch (const qp::SetupError&) {
  }
}

void ParseDrives(std::string_view value) {
  try {
    qp::DriveMap map = qp::DriveMap::Parse(value);
    for (const qp::Drive& drive : map.drives()) {
      Check(drive.letter >= 'A' && drive.letter <= 'Z');
      Check(!drive.host_root.empty() && drive.host_root[0] == '/');
    }
  } catch (const qp::SetupError& error) {
    Check(error.exit_code() == 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildTree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      ParseDrives(text);
      break;
    case 1:
      qp::IsDosName(text);
      ResolveName(text, qp::Lookup::kExisting);
      ResolveName(text, qp::Lookup::kMayCreate);
      break;
    default:
      ExpandName(text);
      break;
  }
  return 0;
}
