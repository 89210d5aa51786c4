// Amplitudes of the final levels and the two ways of summing them.
//
// Every stored value is single precision: t, g, each partial sum of B, A and S are rounded once
// after the step that forms them, the products inside a step being exact or carried in double.
// The sums run in loop order only (Omega_i outside Omega_f; Jf outside Ff; lambda outermost).
#include "angdist/final_terms.h"
#include "records/physics_model.h"

#include <algorithm>
#include <cmath>

namespace velmorin::angdist_detail {

float smalld_norm(float J) { return float(std::sqrt((2.0 * double(J) + 1.0) * 0.5)); }

// Jtabmax + (Jf - Ji) is the highest tabulated level with the same change of J.
float smalld_level(const RunParams& run, float Ji, float Jf, SmallDLevel where) {
    if (where == SmallDLevel::final_level) return Jf;
    const double dJ = std::trunc(double(Jf) - double(Ji));
    return float(double(run.spectra.Jtabmax) + dJ);
}

Complex32 final_amplitude(const RunParams& run, const Look& look, float Ji, float Mi, float p,
                          float Fi, float Jf, float Ff, const Complex32& L) {
    const Spectra& sp = run.spectra;
    const float pf = -p;
    Complex32 B;
    const int ni = tripCount(-sp.Omaxin, sp.Omaxin);
    const int nf = tripCount(-sp.Omaxfin, sp.Omaxfin);
    // The textbook model sums in double and rounds once, so that terms the parity symmetry
    // makes opposite cancel exactly (a forbidden band is 0, not rounding residue).
    const bool wide = physicsModel(run).wideSums;
    double re = 0.0, im = 0.0;
    float Omi = -sp.Omaxin;
    for (int a = 0; a < ni; ++a, Omi += 1.0f) {
        float Omf = -sp.Omaxfin;
        for (int b = 0; b < nf; ++b, Omf += 1.0f) {
            const float t = product3(XCin(look, Ji, p, Fi, Omi), XCfin(look, Jf, pf, Ff, Omf),
                                     XAmp(look, Ji, Mi, Omi, Omf, Jf));
            if (wide) {
                re += double(t) * double(L.re);
                im += double(t) * double(L.im);
                continue;
            }
            B.re = add_product(B.re, t, L.re);
            B.im = add_product(B.im, t, L.im);
        }
    }
    if (wide) B = {float(re), float(im)};
    return B;
}

int final_levels(const RunParams& run, float Ji, float* Jf, float* Ff) {
    const Spectra& sp = run.spectra;
    const float Jlo = lowest_final_J(Ji);
    const int nJ = std::min(tripCount(Jlo, Ji + 1.0f), FinalTerms::kMaxJf);
    const int nF = std::min(tripCount(sp.Fminfin, sp.Fmaxfin), FinalTerms::kMaxFf);
    int count = 0;
    float J = Jlo;
    for (int j = 0; j < nJ; ++j, J += 1.0f) {
        float F = sp.Fminfin;
        for (int f = 0; f < nF; ++f, F += 1.0f) {
            Jf[count] = J;
            Ff[count] = F;
            ++count;
        }
    }
    return count;
}

FinalTerms final_terms(const RunParams& run, const Look& look, float Ji, float Mi, float p, float Fi,
                       float nu) {
    const float pf = -p;  // an electric dipole step changes the parity label
    float Jf[FinalTerms::kMaxJf * FinalTerms::kMaxFf], Ff[FinalTerms::kMaxJf * FinalTerms::kMaxFf];
    FinalTerms out;
    out.count = final_levels(run, Ji, Jf, Ff);
    for (int k = 0; k < out.count; ++k) {
        // Left at 0 when the line-shape model is unknown, so the level adds nothing.
        Complex32 L;
        LineShape(run.spectra, run.broad, nu, Ji, p, Fi, Jf[k], pf, Ff[k], L);
        FinalTerm& term = out.term[k];
        term.Jf = Jf[k];
        term.Ff = Ff[k];
        term.B = final_amplitude(run, look, Ji, Mi, p, Fi, Jf[k], Ff[k], L);
    }
    return out;
}

// The final levels are added coherently at fixed lambda, since they end on the same fragment
// projection; different lambda are distinguishable and add incoherently.
float coherent_sum(const RunParams& run, const Look& look, const FinalTerms& terms, float Ji,
                   float Mi, float p, float theta, SmallDLevel where) {
    const Spectra& sp = run.spectra;
    const float pf = -p;
    float Jd[FinalTerms::kMaxJf * FinalTerms::kMaxFf];
    float wd[FinalTerms::kMaxJf * FinalTerms::kMaxFf];
    for (int k = 0; k < terms.count; ++k) {
        Jd[k] = smalld_level(run, Ji, terms.term[k].Jf, where);
        wd[k] = smalld_norm(Jd[k]);
    }

    float S = 0.0f;
    const int nl = tripCount(-sp.Omaxfin, sp.Omaxfin);
    float lambda = -sp.Omaxfin;
    for (int l = 0; l < nl; ++l, lambda += 1.0f) {
        Complex32 A;
        for (int k = 0; k < terms.count; ++k) {
            const FinalTerm& term = terms.term[k];
            const float g = product3(XCfin(look, term.Jf, pf, term.Ff, lambda),
                                     XD(look, Jd[k], lambda, Mi, theta), wd[k]);
            A.re = add_product(A.re, g, term.B.re);
            A.im = add_product(A.im, g, term.B.im);
        }
        S = add_to_sum(S, modulus_squared(A));
    }
    return S;
}

// Without the fragment direction the final levels are distinguishable: intensities add.
float spectrum_sum(const FinalTerms& terms) {
    float S = 0.0f;
    for (int k = 0; k < terms.count; ++k) S = add_to_sum(S, modulus_squared(terms.term[k].B));
    return S;
}

}  // namespace velmorin::angdist_detail
