// SIGINT, SIGTERM and SIGHUP as a stop request: the handler only sets the run's cancel flag, so
// the run ends at its next poll with whole records, and a second signal changes nothing.
#pragma once

#include "records/cancel.h"

namespace velmorin {

// Installs the handlers (without SA_RESTART, so that a pause waiting for a line returns) and
// gives the flag they set.
const CancelFlag* catchStopSignals();

// The first stop signal received, 0 if none.
int stopSignal();

}  // namespace velmorin
