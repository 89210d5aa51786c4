// The wavenumber and angle grids, the wavelength of a wavenumber, and the trip count of the
// real-valued loops over J, M, Omega and spin components.
#pragma once

#include <cmath>

#include "records/params.h"

namespace velmorin {

inline constexpr float kPi = 3.1415927f;

// Grid angle i (1-based) of n: ((i - 1) / (n - 1)) * pi, the quotient in double, stored in float.
inline float gridAngle(int i, int n) {
    return static_cast<float>((double(i - 1) / double(n - 1)) * double(kPi));
}

// Grid wavenumber ispect (1-based): startnu + range * (ispect - 1) / (nspect - 1); a single
// wavenumber is startnu itself.
inline float gridWavenumber(const ReadCmn& c, int ispect) {
    const double f = c.nspect == 1 ? 0.0 : double(ispect - 1) / double(c.nspect - 1);
    return static_cast<float>(double(c.startnu) + double(c.range) * f);
}

// Wavelength in nm of a wavenumber in cm-1: 1E7 / nu, the quotient in double, stored in float
// (infinite at nu = 0).
inline float wavelengthOf(float nu) { return static_cast<float>(1.0e7 / double(nu)); }

// Passes of a loop from first to last in unit steps: INT(last - first + 1), at least 0.
inline int tripCount(float first, float last) {
    const double n = std::trunc(double(last - first + 1.0f));
    return n > 0 ? static_cast<int>(std::fmin(n, 1.0e9)) : 0;
}

}  // namespace velmorin
