// Basis coefficients of a level on the |J, Omega> basis, with the doublet and triplet mixing.
#pragma once

#include "records/params.h"

namespace velmorin {

// Coefficient of |J, Omega> in level (J, p, k) of state s, rounded to single precision, in the
// faithful or the textbook model.
float Ax(const Spectra& sp, float J, float p, float k, float Omega, State s,
         Physics physics = Physics::faithful);

// Intermediate-coupling mixing of a doublet Pi (Delta) state; a^2 + b^2 = 1. Unrounded.
double DoubletMixA(const Spectra& sp, float J, State s);
double DoubletMixB(const Spectra& sp, float J, State s);

// Textbook model: Hill and Van Vleck's mixing of a doublet Pi or Delta state with the state's
// own Lambda; a on Omega = Lambda - 1/2, b on Lambda + 1/2 in the F1 level. Unrounded.
struct DoubletMixing {
    double a, b;
};
DoubletMixing DoubletMixHVV(const Spectra& sp, float J, State s);

// Mixing of the N = J +- 1 components of a triplet Sigma state; c^2 + d^2 = 1. Unrounded.
double TripletMixC(const Spectra& sp, float J, State s);
double TripletMixD(const Spectra& sp, float J, State s);

}  // namespace velmorin
