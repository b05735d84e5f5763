// duskwork nodenumber [p]: the nightly maintenance run of one node
// (duskwork --help and --version answer without touching the board).

#include "maint/program.h"
#include "platform/doserror.h"

int main(int argc, char** argv) { return qp::RunGuarded(qm::DuskworkProgram, argc, argv); }
