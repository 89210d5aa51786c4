// The machinery shared by the coherent terms of the tabulated levels and of the levels above
// the table limit: the real-valued loop counts, the amplitudes B(Jf, Ff) of the final levels,
// the coherent sum over lambda and the incoherent spectrum-only sum.
#pragma once

#include "angmom/look.h"
#include "driver/params.h"
#include "levels/lineshape.h"

namespace velmorin::angdist_detail {

// Passes of a loop whose real index runs first, first + 1, ... up to last:
// trunc(last - first + 1), none when that is not positive.
int passes(double first, double last);

// One final level (Jf, -p, Ff) and its amplitude
// B = L(Jf, Ff) * sum over Omega_i, Omega_f of Cin * Cfin * Amp, summed term by term.
struct FinalTerm {
    float Jf = 0;
    float Ff = 0;
    Complex32 B;
};

// The final levels Jf = Ji - 1 (when not negative) .. Ji + 1 and Ff = Fminfin .. Fmaxfin of one
// initial level, Jf outermost; at most three of each (the tables hold three components).
struct FinalTerms {
    static constexpr int kMaxJf = 3;
    static constexpr int kMaxFf = 3;
    int count = 0;
    FinalTerm term[kMaxJf * kMaxFf];
};

FinalTerms final_terms(const RunParams& run, const Look& look, float Ji, float Mi, float p, float Fi,
                       float nu);

// Where the small-d factor and its normalisation are taken: at the true final level, or at
// the top of the table with the same change of J (levels above the table limit).
enum class SmallDLevel { final_level, table_top };

// sum over lambda of | sum over terms of w(J) Cfin(Jf, -p, Ff, lambda) d^J_{lambda,Mi}(theta) B |^2,
// J being the final level or its proxy.
float coherent_sum(const RunParams& run, const Look& look, const FinalTerms& terms, float Ji,
                   float Mi, float p, float theta, SmallDLevel where);

// sum over terms of |B|^2.
float spectrum_sum(const FinalTerms& terms);

}  // namespace velmorin::angdist_detail
