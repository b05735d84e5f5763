#include "install/program.h"

#include <memory>
#include <string>
#include <utility>

#include "common/multitasker.h"
#include "install/installcontext.h"
#include "install/installrun.h"
#include "install/settings.h"
#include "platform/console.h"
#include "platform/dospath.h"

namespace qi {

int InstallProgram(int /*argc*/, char** /*argv*/) {
  qc::DetectMultitasker();
  // Before the first screen: a start directory with no DOS form stops here
  // with a line that says why, and nothing has been drawn or written.
  std::string start_directory = qp::CurrentDosDirectory();
  std::unique_ptr<qp::Console> console = qp::OpenConsole();
  InstallContext context{*console, std::move(start_directory), {}, SettingsFromEnvironment()};
  return RunInstall(context);
}

}  // namespace qi
