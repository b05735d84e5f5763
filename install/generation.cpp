#include "install/generation.h"

#include "install/directorytree.h"
#include "install/filemover.h"
#include "install/prompts.h"
#include "install/rollback.h"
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

void WriteDefaultDataSet(const InstallContext& context) {
  const InstallSettings& settings = context.settings;
  const qs::InstallPathSet paths = PathSetOf(context.paths);
  qs::WriteDefaultStatus(paths, settings.system_password1, settings.system_password3);
  // The later files quote the system record's names as it was just written.
  const qs::StatusRecord status =
      qs::BuildDefaultStatus(paths, settings.system_password1, settings.system_password3);

  qs::WriteDefaultSgnode();
  qs::WriteDefaultModem();
  qs::WriteDefaultPromptTable(status.SysopName.str());
  const qs::NetworkRecord network = qs::WriteDefaultNetwork(status.SystemName.str(), status.SystemPhone.str());
  qs::WriteDefaultUsers(settings.sysop_password);
  qs::WriteDefaultNames();
  qs::WriteDefaultMacros();
  qs::WriteDefaultBoards(network);
  qs::WriteDefaultFileAreas(context.start_directory);
  qs::WriteDefaultDayHistory();
  qs::WriteDefaultEvents();
  qs::WriteDefaultGfiles();
  qs::WriteDefaultVerbose();
  qs::WriteDefaultVoting();
  qs::WriteDefaultShortMessage();
  qs::WriteDefaultFileList("sysop");
  qs::WriteDefaultFileList("misc");
}

bool GenerateInstallation(InstallContext& context) {
  ShowSectionHeader(context.console, "Creating Quarnell directory paths");
  NoteStartDirectory(context.trail);
  if (!BuildDirectoryTree(context)) return false;
  WriteDefaultDataSet(context);
  MoveInstalledFiles(context);
  return true;
}

}  // namespace qi
