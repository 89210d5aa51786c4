// Rotational term values of the four state kinds and transition wavenumbers.
#pragma once

#include "records/params.h"

namespace velmorin {

// Term value F (cm-1) of level (J, p, k) of the state s; p is not used (no Lambda doubling).
// Rounded to single precision.
float Energy(const Spectra& sp, float J, float p, float k, State s);

// nu0 = Energy(final) - Energy(initial) + Te, the final term value evaluated first; returned
// unrounded, callers store it in single precision.
double TransNu(const Spectra& sp, float Ji, float pi, float ki, float Jf, float pf, float kf);

}  // namespace velmorin
