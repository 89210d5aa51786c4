// Mixing of the N = J - 1 and N = J + 1 basis combinations in the F1 and F3 levels of a
// triplet Sigma state, from the three term values of the level's J:
//   c = sqrt((E2 - E1) / (E3 - E1)),  d = sqrt((E3 - E2) / (E3 - E1)),  c^2 + d^2 = 1.
// Both routines take the same arguments and evaluate the term values the same way.

#include "levels/basis.h"

#include <cmath>

#include "levels/energy.h"

namespace velmorin {

namespace {

struct TripletTerms {
    double E1, E2, E3;
};

TripletTerms triplet_terms(const Spectra& sp, float J, State s) {
    const float p = 1.0f;  // term values do not depend on parity
    return {Energy(sp, J, p, 1.0f, s), Energy(sp, J, p, 2.0f, s), Energy(sp, J, p, 3.0f, s)};
}

// All three term values coincide (E1 <= E2 <= E3, so E3 = E1 forces E2 = E1 too): the
// quotient is 0/0 and the level has no coefficients rather than undefined ones.
bool terms_coincide(const TripletTerms& e) { return e.E3 == e.E1; }

}  // namespace

double TripletMixC(const Spectra& sp, float J, State s) {
    const TripletTerms e = triplet_terms(sp, J, s);
    if (terms_coincide(e)) return 0.0;
    return std::sqrt((e.E2 - e.E1) / (e.E3 - e.E1));
}

double TripletMixD(const Spectra& sp, float J, State s) {
    const TripletTerms e = triplet_terms(sp, J, s);
    if (terms_coincide(e)) return 0.0;
    return std::sqrt((e.E3 - e.E2) / (e.E3 - e.E1));
}

}  // namespace velmorin
