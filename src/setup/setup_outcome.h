// The outcome of a run whose passes went through, from how its setup ended
// and how many package files the register pass skipped. A setup not
// launched because another process held the batch file open (32) or
// changed it (13) is kBatchHeld, which a later try can mend.
#ifndef ZQRENEW_SETUP_SETUP_OUTCOME_H_
#define ZQRENEW_SETUP_SETUP_OUTCOME_H_

#include "common/outcome.h"
#include "setup/setup_launch.h"

namespace zq {

Outcome SetupOutcome(const SetupEnd& end, int packages_not_loaded);

}  // namespace zq

#endif  // ZQRENEW_SETUP_SETUP_OUTCOME_H_
