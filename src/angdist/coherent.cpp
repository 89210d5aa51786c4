// Coherent angular-distribution term of one tabulated initial level (Ji <= Jtabmax), and the
// angle-independent line-strength term of the spectrum-only mode.
#include "angdist/coherent.h"

#include "angdist/final_terms.h"

namespace velmorin {

// Photofragment distribution of the substate (Ji, Mi, p, Fi) for linearly polarised light:
// the final levels Jf = Ji - 1, Ji, Ji + 1 interfere through their rotation matrices
// d^Jf_{lambda,Mi}(theta), each weighted by its complex line-shape factor.
float Coherent(const RunParams& run, const Look& look, float Ji, float Mi, float p, float Fi,
               float theta, float nu) {
    if (angdist_detail::spectrum_only(run)) return Spect(run, look, Ji, Mi, p, Fi, theta, nu);
    const auto terms = angdist_detail::final_terms(run, look, Ji, Mi, p, Fi, nu);
    return angdist_detail::coherent_sum(run, look, terms, Ji, Mi, p, theta,
                                        angdist_detail::SmallDLevel::final_level);
}

// Squared transition amplitude of the substate Mi to each final level times its squared
// line-shape factor: the angle-integrated counterpart of Coherent.
float Spect(const RunParams& run, const Look& look, float Ji, float Mi, float p, float Fi,
            float /*theta*/, float nu) {
    return angdist_detail::spectrum_sum(angdist_detail::final_terms(run, look, Ji, Mi, p, Fi, nu));
}

}  // namespace velmorin
