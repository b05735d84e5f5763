// quarnell-check: a read-only health report of the board in the current
// directory, with a forecast of the next pack.

#include "check/program.h"
#include "platform/doserror.h"

int main(int argc, char** argv) { return qp::RunGuarded(qk::CheckProgram, argc, argv); }
