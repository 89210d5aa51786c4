// The machinery shared by the coherent terms of the tabulated levels and of the levels above
// the table limit: the real-valued loop counts, the amplitudes B(Jf, Ff) of the final levels,
// the coherent sum over lambda and the incoherent spectrum-only sum.
#pragma once

#include "angmom/look.h"
#include "levels/lineshape.h"
#include "records/grid.h"
#include "records/params.h"

namespace velmorin::angdist_detail {

// The spectrum-only run control: no angular distribution, only line strengths.
inline bool spectrum_only(const RunParams& run) { return run.spectra.icntrl == 1; }

// The single-precision steps of the sums, each rounded once.
// acc + x * y for one part of a complex sum.
inline float add_product(float acc, float x, float y) { return float(double(acc) + double(x) * double(y)); }
// A product of three values stored as one value.
inline float product3(float a, float b, float c) { return float(double(a) * double(b) * double(c)); }
// |z|^2 as z times its conjugate.
inline float modulus_squared(const Complex32& z) {
    return float(double(z.re) * double(z.re) + double(z.im) * double(z.im));
}
inline float add_to_sum(float sum, float q) { return float(double(sum) + double(q)); }

// A dipole step reaches J - 1 only when that level exists (J - 1 >= 0).
inline float lowest_final_J(float Ji) {
    const float below = Ji - 1.0f;
    return below >= 0.0f ? below : Ji;
}

// sqrt((2J + 1) / 2) makes w d^J_{lambda,M} unit-normalised over 0 .. pi with weight sin(theta).
float smalld_norm(float J);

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

// The final levels (Jf, Ff) of the initial level Ji in that order, stepped as the sums step
// them, into Jf[] and Ff[] (room for kMaxJf * kMaxFf); returns their number.
int final_levels(const RunParams& run, float Ji, float* Jf, float* Ff);

// B(Jf, Ff) = sum over Omega_i, then Omega_f, of t * L, t = Cin(Ji) Cfin(Jf) Amp(Ji -> Jf).
Complex32 final_amplitude(const RunParams& run, const Look& look, float Ji, float Mi, float p,
                          float Fi, float Jf, float Ff, const Complex32& L);

// Where the small-d factor and its normalisation are taken: at the true final level, or at
// the top of the table with the same change of J (levels above the table limit).
enum class SmallDLevel { final_level, table_top };

// J of the small-d factor for final level Jf: Jf itself, or Jtabmax + (Jf - Ji).
float smalld_level(const RunParams& run, float Ji, float Jf, SmallDLevel where);

// sum over lambda of | sum over terms of w(J) Cfin(Jf, -p, Ff, lambda) d^J_{lambda,Mi}(theta) B |^2,
// J being the final level or its proxy.
float coherent_sum(const RunParams& run, const Look& look, const FinalTerms& terms, float Ji,
                   float Mi, float p, float theta, SmallDLevel where);

// sum over terms of |B|^2.
float spectrum_sum(const FinalTerms& terms);

}  // namespace velmorin::angdist_detail
