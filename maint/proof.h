#pragma once
// The proof before a night's first change: what each step's plan says must
// hold of its files (store/nightplan.h), proven in the plans' order. Nothing
// of the board changes; a proof that fails throws the DOS error, with the
// file it names, that the step would have met part-way.

#include <vector>

#include "maint/runcontext.h"
#include "store/nightplan.h"

namespace qm {

// The inputs the night's plans are built from, as the run's context holds them.
qs::NightInputs NightInputsOf(const RunContext& ctx);

// Today differs from the LastRunDate of the system record: a new day.
bool RolloverDue(const RunContext& ctx);

// Proves one step's plan, whether or not the night proves it at the start.
void ProveStep(const qs::StepPlan& plan);

// Plans the night (qs::PlanNight) and proves every plan that is proven
// before its first change. Each plan is proven as soon as it is made, and
// the plans with nothing to prove (the interrupted packs) are made last, so
// that the first failure met is the one the steps would meet first.
std::vector<qs::StepPlan> PlanAndProveNight(const qs::NightInputs& night);

}  // namespace qm
