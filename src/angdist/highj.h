// Initial levels above the table limit, with small-d values taken at a proxy J.
#pragma once

#include "angmom/look.h"
#include "records/params.h"

namespace velmorin {

// The first initial level added above the table limit: max(Jtabmax + 1, Jmin).
float firstLevelAboveTable(const RunParams& run);

// Adds the levels max(Jtabmax + 1, Jmin) .. Jmax into angdist[0 .. nangdist - 1].
void HighJ(const RunParams& run, const Look& look, float nu, float* angdist);

// Coherent with XD and its normalisation at J' = Jtabmax + (Jf - Ji).
float CohHiJ(const RunParams& run, const Look& look, float Ji, float Mi, float p, float Fi,
             float theta, float nu);

}  // namespace velmorin
