// One path field on the real console, for the terminal test: a label, the
// field with the default from the command line (or C:\BBS\GFILES\), and the
// result on a line of its own. A last key ends the program, so that the
// finished screen can be looked at.

#include <string>

#include "install/fieldedit.h"
#include "install/prompts.h"
#include "platform/console.h"
#include "platform/doserror.h"

namespace {

int FieldDemo(int argc, char** argv) {
  std::unique_ptr<qp::Console> console = qp::OpenConsole();
  console->ClrScr();
  console->TextColour(qi::colour::kYellow);
  console->WriteLine("Field editor");
  console->LineEnd();
  qi::ShowPromptLabel(*console, "Path: ");
  qc::ShortString<255> text{};
  text.assign(argc > 1 ? argv[1] : "C:\\BBS\\GFILES\\");
  qi::EditFieldHere(*console, qi::FieldColourSet{11, 0, 15, 1}, text, 60);
  console->LineEnd();
  console->LineEnd();
  console->TextColour(qi::colour::kLightGrey);
  console->WriteLine("Result: [" + text.str() + "]");
  qi::ShowBulletLine(*console, "Press a key to end.");
  console->ReadKey();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qp::RunGuarded(FieldDemo, argc, argv); }
