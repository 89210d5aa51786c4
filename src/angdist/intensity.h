// Spectral intensity of one wavenumber from its angular distribution.
#pragma once

namespace velmorin {

float intensity(int nangdist, const float* angdist);

}  // namespace velmorin
