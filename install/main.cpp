// quarnell-install: sets up a fresh board in the current directory.

#include "common/multitasker.h"
#include "install/installcontext.h"
#include "install/installrun.h"
#include "install/settings.h"
#include "platform/console.h"
#include "platform/doserror.h"
#include "platform/dospath.h"

namespace {

int Install(int /*argc*/, char** /*argv*/) {
  qc::DetectMultitasker();
  // Before the first screen: a start directory with no DOS form stops here
  // with a line that says why, and nothing has been drawn or written.
  std::string start_directory = qp::CurrentDosDirectory();
  std::unique_ptr<qp::Console> console = qp::OpenConsole();
  qi::InstallContext context{*console, std::move(start_directory), {}, qi::SettingsFromEnvironment()};
  return qi::RunInstall(context);
}

}  // namespace

int main(int argc, char** argv) { return qp::RunGuarded(Install, argc, argv); }
