// Coherent angular-distribution term of one initial level and its spectrum-only counterpart.
#pragma once

#include "angmom/look.h"
#include "records/params.h"

namespace velmorin {

// sum over lambda of | sum over Jf, Ff of w(Jf) XCfin XD B(Jf, Ff) |^2 at (theta, nu);
// hands over to Spect when icntrl is 1.
float Coherent(const RunParams& run, const Look& look, float Ji, float Mi, float p, float Fi,
               float theta, float nu);

// sum over Jf, Ff of |B(Jf, Ff)|^2; theta is not used.
float Spect(const RunParams& run, const Look& look, float Ji, float Mi, float p, float Fi,
            float theta, float nu);

}  // namespace velmorin
