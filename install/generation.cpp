#include "install/generation.h"

#include "install/directorytree.h"
#include "install/filemover.h"
#include "install/installrecord.h"
#include "install/prompts.h"
#include "install/rollback.h"
#include "platform/asciitext.h"
#include "platform/stopsignals.h"
#include "store/datafiles.h"
#include "store/dayhistory.h"
#include "store/defaultboards.h"
#include "store/events.h"
#include "store/fileareas.h"
#include "store/gfiles.h"
#include "store/macros.h"
#include "store/network.h"
#include "store/prompttable.h"
#include "store/sgnode.h"
#include "store/shortmsg.h"
#include "store/status.h"
#include "store/users.h"
#include "store/verbose.h"
#include "store/voting.h"

namespace qi {
namespace {

// The default file areas' lists, written as NAME.DIR.
constexpr const char* kDefaultFileLists[] = {"sysop", "misc"};

qs::InstallPathSet PathSetOf(const InstallPaths& paths) {
  qs::InstallPathSet set;
  set.gfiles = paths[kGfiles].str();
  set.msgs = paths[kMsgs].str();
  set.menus = paths[kMenus].str();
  set.tfiles = paths[kTfiles].str();
  set.afiles = paths[kAfiles].str();
  set.trap = paths[kTrap].str();
  set.temp = paths[kTemp].str();
  set.swap = paths[kSwap].str();
  set.queue = paths[kQueue].str();
  return set;
}

}  // namespace

// Each writer is a step: a stop signal is seen between two of them.
void WriteDefaultDataSet(const InstallContext& context) {
  const InstallSettings& settings = context.settings;
  const qs::InstallPathSet paths = PathSetOf(context.paths);
  qs::WriteDefaultStatus(paths, settings.system_password1, settings.system_password3);
  // The later files quote the system record's names as it was just written.
  const qs::StatusRecord status =
      qs::BuildDefaultStatus(paths, settings.system_password1, settings.system_password3);

  auto step = [] { qp::ThrowIfStopNoted(); };
  step();
  qs::WriteDefaultSgnode();
  step();
  qs::WriteDefaultModem();
  step();
  qs::WriteDefaultPromptTable(status.SysopName.str());
  step();
  const qs::NetworkRecord network = qs::WriteDefaultNetwork(status.SystemName.str(), status.SystemPhone.str());
  step();
  qs::WriteDefaultUsers(settings.sysop_password);
  step();
  qs::WriteDefaultNames();
  step();
  qs::WriteDefaultMacros();
  step();
  qs::WriteDefaultBoards(network);
  step();
  qs::WriteDefaultFileAreas(context.start_directory);
  step();
  qs::WriteDefaultDayHistory();
  step();
  qs::WriteDefaultEvents();
  step();
  qs::WriteDefaultGfiles();
  step();
  qs::WriteDefaultVerbose();
  step();
  qs::WriteDefaultVoting();
  step();
  qs::WriteDefaultShortMessage();
  for (const char* list : kDefaultFileLists) {
    step();
    qs::WriteDefaultFileList(list);
  }
}

bool WrittenByGeneration(std::string_view dos_name) {
  const std::string name = qp::AsciiUpper(dos_name);
  for (const qs::DataFile& file : qs::kDataFiles) {
    if (file.origin == qs::DataFileOrigin::kWritten && qp::AsciiUpper(file.name) == name) return true;
  }
  for (const char* list : kDefaultFileLists) {
    if (qp::AsciiUpper(std::string(list) + ".DIR") == name) return true;
  }
  return false;
}

bool GenerateInstallation(InstallContext& context) {
  ShowSectionHeader(context.console, "Creating Quarnell directory paths");
  qp::ThrowIfStopNoted();
  NoteStartDirectory(context.trail);
  BeginInstallRecord(context);
  if (!BuildDirectoryTree(context)) return false;
  qp::ThrowIfStopNoted();
  RecordStage(context, "data");
  WriteDefaultDataSet(context);
  qp::ThrowIfStopNoted();
  RecordStage(context, "moves");
  MoveInstalledFiles(context);
  RecordComplete(context);
  return true;
}

}  // namespace qi
