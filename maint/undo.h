#pragma once
// duskwork --undo: the board put back as it was before the newest kept night.

#include "maint/screen.h"

namespace qm {

// The undo changed nothing: no kept night, the board has changed since the
// night ended, or the night did not end (both need --force).
inline constexpr int kExitUndoRefused = 252;

// Undoes the newest kept night; the caller holds the run's lock. Returns
// the exit code (0 or kExitUndoRefused); failures throw qp::DosError.
int UndoNewestNight(bool force, Screen& screen);

// Whether an undo was stopped part-way: no night may run on a board that is
// half put back.
bool UndoUnfinished();

}  // namespace qm
