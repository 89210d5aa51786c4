#include "angdist/closed_engine.h"

#include <algorithm>
#include <cmath>

#include "angdist/final_terms.h"
#include "levels/basis.h"
#include "levels/energy.h"
#include "levels/lineshape.h"
#include "levels/popul.h"
#include "records/grid.h"
#include "records/parities.h"

namespace velmorin {

// The direction-cosine elements of the symmetric top (those AmpLin tabulates), split into
// their M dependence, which is that of <J M 1 0 | Jp M> up to a factor of J alone, and the rest.
// The magnitudes for (Omega, Omegap) and (-Omega, -Omegap) are formed from the same numbers,
// so that amplitudes the parity symmetry cancels cancel exactly.
double closedMFactor(double J, double M, double Jp) {
    if (std::fabs(M) > J || std::fabs(M) > Jp) return 0.0;
    const double dJ = Jp - J;
    if (dJ == 0.0) return M;
    if (dJ < 0.0) return std::sqrt(std::fmax((J - M) * (J + M), 0.0));
    return std::sqrt(std::fmax((J + M + 1.0) * (J - M + 1.0), 0.0));
}

double closedMFactorSquaresSum(double J, double Jp) {
    const double dJ = Jp - J;
    if (dJ == 0.0) return J * (J + 1.0) * (2.0 * J + 1.0) / 3.0;
    if (dJ < 0.0) return J * (2.0 * J + 1.0) * (2.0 * J - 1.0) / 3.0;
    return (J + 1.0) * (2.0 * J + 1.0) * (2.0 * J + 3.0) / 3.0;
}

double closedReduced(double J, double Om, double Omp, double Jp) {
    if (J < 0.0 || Jp < 0.0 || (J == 0.0 && Jp == 0.0)) return 0.0;
    if (std::fabs(Om) > J || std::fabs(Omp) > Jp) return 0.0;
    const double dJ = Jp - J, dOm = Omp - Om;
    if (std::fabs(dJ) > 1.0 || std::fabs(dOm) > 1.0) return 0.0;
    const auto root = [](double x) { return std::sqrt(std::fmax(x, 0.0)); };
    const double sqrt2 = std::sqrt(2.0);
    if (dOm == 0.0) {
        if (dJ == 0.0) return Om / (J * (J + 1.0));
        if (dJ < 0.0) return root((J - Om) * (J + Om)) / (J * std::sqrt((2.0 * J + 1.0) * (2.0 * J - 1.0)));
        return root((J + Om + 1.0) * (J - Om + 1.0)) / ((J + 1.0) * std::sqrt((2.0 * J + 1.0) * (2.0 * J + 3.0)));
    }
    const bool up = dOm > 0.0;
    const double s = up ? Om : -Om;  // the projection in the direction of the step
    if (dJ == 0.0) return root((J - s) * (J + s + 1.0)) / (sqrt2 * J * (J + 1.0));
    if (dJ < 0.0) {
        const double x = root((J - s) * (J - s - 1.0)) / (sqrt2 * J * std::sqrt((2.0 * J + 1.0) * (2.0 * J - 1.0)));
        return up ? x : -x;
    }
    const double x = root((J + s + 1.0) * (J + s + 2.0)) / (sqrt2 * (J + 1.0) * std::sqrt((2.0 * J + 1.0) * (2.0 * J + 3.0)));
    return up ? -x : x;
}

namespace {

constexpr int kMaxLines = angdist_detail::FinalTerms::kMaxJf * angdist_detail::FinalTerms::kMaxFf;
constexpr int kMaxLambda = 7;  // -3 .. 3

}  // namespace

ClosedEngine::ClosedEngine(const RunParams& run, const CancelFlag* cancel) : broad_(run.broad) {
    const ReadCmn& c = run.cmn;
    const Spectra& sp = run.spectra;
    const bool spectrumOnly = sp.icntrl == 1;
    const int nOi = tripCount(-sp.Omaxin, sp.Omaxin);
    const int nOf = std::min(tripCount(-sp.Omaxfin, sp.Omaxfin), kMaxLambda);
    const int nFi = tripCount(c.Fminin, c.Fmaxin);

    float Ji = c.Jmin;
    for (int nJ = tripCount(c.Jmin, c.Jmax); nJ > 0; --nJ, Ji += 1.0f) {
        if (cancelRequested(cancel)) return;
        float p = 0.0f;
        int np = 0;
        Parities(sp, Ji, p, np);
        for (int k = 1; k <= np; ++k) {
            if (np == 2) p = k == 1 ? 1.0f : -1.0f;
            float Fi = c.Fminin;
            for (int f = 0; f < nFi; ++f, Fi += 1.0f) {
                const double pop = Popul(sp, run.broad, Ji, p, Fi);
                if (pop == 0.0) continue;
                float Jf[kMaxLines], Ff[kMaxLines];
                const int n = angdist_detail::final_levels(run, Ji, Jf, Ff);

                // Each line's reduced amplitude (the sum over Omega_i, Omega_f of Cin Cfin
                // times the M-independent factor), coefficients Cfin(lambda) and norm w(Jf).
                double R[kMaxLines], C[kMaxLines][kMaxLambda], w[kMaxLines];
                float cin[16];
                {
                    float Om = -sp.Omaxin;
                    for (int a = 0; a < nOi && a < 16; ++a, Om += 1.0f)
                        cin[a] = Ax(sp, Ji, p, Fi, Om, State::initial, run.physics);
                }
                for (int t = 0; t < n; ++t) {
                    float Om = -sp.Omaxfin;
                    for (int b = 0; b < nOf; ++b, Om += 1.0f)
                        C[t][b] = Ax(sp, Jf[t], -p, Ff[t], Om, State::final, run.physics);
                    double sum = 0.0;
                    float Omi = -sp.Omaxin;
                    for (int a = 0; a < nOi && a < 16; ++a, Omi += 1.0f) {
                        float Omf = -sp.Omaxfin;
                        for (int b = 0; b < nOf; ++b, Omf += 1.0f)
                            sum += double(cin[a]) * C[t][b] * closedReduced(Ji, Omi, Omf, Jf[t]);
                    }
                    R[t] = sum;
                    w[t] = std::sqrt((2.0 * double(Jf[t]) + 1.0) * 0.5);
                }

                const std::uint32_t firstLine = static_cast<std::uint32_t>(nu0_.size());
                const std::uint32_t firstPair = static_cast<std::uint32_t>(pairs_.size());
                for (int t = 0; t < n; ++t) nu0_.push_back(float(TransNu(sp, Ji, p, Fi, Jf[t], -p, Ff[t])));
                for (int a = 0; a < n; ++a) {
                    for (int b = a; b < n; ++b) {
                        const double RR = R[a] * R[b];
                        if (RR == 0.0) continue;
                        double q0 = 0.0, q2 = 0.0;
                        if (spectrumOnly) {
                            if (a == b) q0 = pop * closedMFactorSquaresSum(Ji, Jf[a]) * RR;
                        } else {
                            // Sphere average: one Jf, every lambda the final level has.
                            double c0 = 0.0;
                            if (Jf[a] == Jf[b]) {
                                double G = 0.0;
                                float lambda = -sp.Omaxfin;
                                for (int l = 0; l < nOf; ++l, lambda += 1.0f)
                                    if (std::fabs(lambda) <= Jf[a]) G += C[a][l] * C[b][l];
                                c0 = 0.5 * closedMFactorSquaresSum(Ji, Jf[a]) * G * RR;
                            }
                            // theta = 0: only Mi = lambda, within every J of the pair.
                            double e = 0.0;
                            float lambda = -sp.Omaxfin;
                            for (int l = 0; l < nOf; ++l, lambda += 1.0f) {
                                if (std::fabs(lambda) > std::fmin(Ji, std::fmin(Jf[a], Jf[b]))) continue;
                                e += w[a] * w[b] * C[a][l] * C[b][l] * closedMFactor(Ji, lambda, Jf[a]) *
                                     closedMFactor(Ji, lambda, Jf[b]);
                            }
                            e *= RR;
                            q0 = pop * c0;
                            q2 = pop * (e - c0);
                        }
                        if (a != b) {
                            q0 *= 2.0;
                            q2 *= 2.0;
                        }
                        if (q0 != 0.0 || q2 != 0.0)
                            pairs_.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), q0, q2});
                    }
                }
                if (pairs_.size() == firstPair) {
                    nu0_.resize(firstLine);  // the level adds nothing
                    continue;
                }
                levels_.push_back({firstLine, static_cast<std::uint32_t>(n), firstPair,
                                   static_cast<std::uint32_t>(pairs_.size())});
            }
        }
    }
    nu0_.shrink_to_fit();
    pairs_.shrink_to_fit();
    levels_.shrink_to_fit();
}

Moments ClosedEngine::evaluate(float nu) const {
    Moments m;
    Complex64 L[kMaxLines];
    for (const Level& lv : levels_) {
        for (std::uint32_t t = 0; t < lv.lines; ++t) L[t] = LineShapeExact(broad_, nu, nu0_[lv.firstLine + t]);
        for (std::uint32_t k = lv.firstPair; k < lv.endPair; ++k) {
            const Pair& q = pairs_[k];
            const double re = L[q.a].re * L[q.b].re + L[q.a].im * L[q.b].im;
            m.a0 += q.q0 * re;
            m.a2 += q.q2 * re;
        }
    }
    return m;
}

std::size_t ClosedEngine::bytes() const {
    return nu0_.capacity() * sizeof(float) + pairs_.capacity() * sizeof(Pair) + levels_.capacity() * sizeof(Level);
}

}  // namespace velmorin
