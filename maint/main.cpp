// duskwork nodenumber [p]: the nightly maintenance run of one node.

#include "maint/program.h"
#include "platform/doserror.h"

int main(int argc, char** argv) { return qp::RunGuarded(qm::DuskworkProgram, argc, argv); }
