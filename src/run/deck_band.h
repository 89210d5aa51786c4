// Where a deck's lines lie: the extent of its band, and the remarks that need the checked run
// (the grid against the band, the line width against the band, the population left at Jmax).
#pragma once

#include <cmath>
#include <vector>

#include "records/params.h"
#include "run/deck_remarks.h"

namespace velmorin {

// The extent of the band: the lines Ji -> Jf = Ji - 1 .. Ji + 1 between the summed components
// of the levels that exist (J at least Lambda - S), leaving out the Q lines no photon drives
// (J = 0 -> 0, and every Q line of a singlet Sigma - Sigma band); all of them, and those whose
// initial level holds at least 1% of the largest population, the 2J + 1 substates counted.
// Populations are the run's own (Popul); the lines are those of TransNu.
struct Band {
    double lo = INFINITY, hi = -INFINITY;        // every line of the J range
    double popLo = INFINITY, popHi = -INFINITY;  // the lines of the populated levels
    bool found() const { return std::isfinite(lo) && std::isfinite(hi); }
    bool populated() const { return std::isfinite(popLo) && std::isfinite(popHi); }
};

// The band of a checked run; a level routine may stop (FatalStop).
Band bandOf(const RunParams& run);

// Adds to the fields of recs the remarks on where the run's lines lie against its grid,
// whether the line width exceeds the band, and how much population the top level still holds.
void runRemarks(const RunParams& run, const Band& band, std::vector<RecordReport>& recs);

}  // namespace velmorin
