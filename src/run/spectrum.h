// The spectrum driver: deck, tables, results header, then for every grid wavenumber the
// angular distribution summed over the initial levels, beta, the intensity and one row.
#pragma once

#include <string>

#include "records/console.h"
#include "records/params.h"

namespace velmorin {

// The straightforward evaluation, term by term, or the fast engine with its per-run factors.
enum class Engine { reference, fast };

struct RunOptions {
    std::string deck = "velmorinin.dat";
    Engine engine = Engine::fast;
    int threads = 0;  // fast engine; 0: all cores
    Physics physics = Physics::faithful;
};

// The whole run; a fatal condition leaves as FatalStop with the files written so far.
void runSpectrum(Console& console, const RunOptions& options);

}  // namespace velmorin
