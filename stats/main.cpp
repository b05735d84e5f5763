// quarnell-stats: the board's history, users and bases as text, JSON or a
// page, read from the board in the current directory.

#include "platform/doserror.h"
#include "stats/program.h"

int main(int argc, char** argv) { return qp::RunGuarded(qst::StatsProgram, argc, argv); }
