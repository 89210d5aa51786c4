// Boltzmann populations of the initial-state levels with nuclear-spin weights.
#pragma once

#include "records/params.h"

namespace velmorin {

// Unnormalised thermal weight w * exp(-hc F / (kB T)) of initial level (J, p, k); returned
// unrounded, the caller stores it in single precision.
double Popul(const Spectra& sp, const Broad& br, float J, float p, float k);

}  // namespace velmorin
