// Parity components of an initial level.
#pragma once

#include "records/params.h"

namespace velmorin {

// n = 2 components (+1 then -1, p left to the caller) for every kind but singlet Sigma, whose
// single level has p = Pein * (-1)^J.
void Parities(const Spectra& sp, float Ji, float& p, int& n);

}  // namespace velmorin
