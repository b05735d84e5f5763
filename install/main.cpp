// quarnell-install: sets up a fresh board in the current directory.

#include "install/program.h"
#include "platform/doserror.h"

int main(int argc, char** argv) { return qp::RunGuarded(qi::InstallProgram, argc, argv); }
