// The spectrum driver: deck, tables, results header, then for every grid wavenumber the
// angular distribution summed over the initial levels, beta, the intensity and one row.
#pragma once

#include <string>

#include "records/cancel.h"
#include "records/console.h"

namespace velmorin {

// The straightforward evaluation, term by term, or the fast engine with its per-run factors.
enum class Engine { reference, fast };

struct RunOptions {
    std::string deck = "velmorinin.dat";
    Engine engine = Engine::fast;
    int threads = 0;  // fast engine; 0: all cores
    // Set from outside (a signal handler, another thread) to stop the run within a fraction of
    // a second; it then leaves as RunInterrupted.
    const CancelFlag* cancel = nullptr;
};

// The whole run; a fatal condition leaves as FatalStop, a stop request as RunInterrupted, both
// with the files written so far: results.dat ends with its last whole row, angdist.dat is
// whole.
void runSpectrum(Console& console, const RunOptions& options);

}  // namespace velmorin
