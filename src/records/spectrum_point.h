// One computed point of the spectrum, as every engine hands it out and every output reads it.
#pragma once

#include <span>

#include "records/grid.h"

namespace velmorin {

struct SpectrumPoint {
    int index = 0;             // 1-based place in the order of the wavenumbers
    float wavenumber = 0.0f;   // cm-1
    float wavelength = 0.0f;   // nm, wavelengthOf(wavenumber)
    float beta = 0.0f;         // NaN where the fit did not converge
    float intensity = 0.0f;
    std::span<const float> distribution;  // at the grid angles, every level summed; may be empty
};

// The point at place index of wavenumber nu, its wavelength from nu.
inline SpectrumPoint spectrumPoint(int index, float nu, float beta, float intensity,
                                   std::span<const float> distribution = {}) {
    return {index, nu, wavelengthOf(nu), beta, intensity, distribution};
}

}  // namespace velmorin
