// Complex line-shape factor of one transition: Lorentzian or Fano amplitude.
#pragma once

#include "records/params.h"

namespace velmorin {

// A complex value as a pair of single-precision reals, real part first.
struct Complex32 {
    float re = 0;
    float im = 0;
};

// Amplitude factor of the transition (Ji, pi, ki) -> (Jf, pf, kf) at wavenumber nu, written
// into result; for an ifano other than 0 or 1 the result is left untouched.
void LineShape(const Spectra& sp, const Broad& br, float nu, float Ji, float pi, float ki, float Jf,
               float pf, float kf, Complex32& result);

// The same at the transition's wavenumber nu0 = float(TransNu(...)), which a caller that
// evaluates a line at many wavenumbers takes once.
void LineShapeAt(const Broad& br, float nu, float nu0, Complex32& result);

}  // namespace velmorin

namespace velmorin {

// A complex value in double precision.
struct Complex64 {
    double re = 0;
    double im = 0;
};

// The same factor in double precision throughout, at the line centre nu0 as the callers
// round it: the closed-form engine's.
Complex64 LineShapeExact(const Broad& br, float nu, float nu0);

}  // namespace velmorin
