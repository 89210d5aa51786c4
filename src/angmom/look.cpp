// The D-element tables: everything the spectral loop needs that does not depend on the
// wavenumber (small-d values on the angle grid, direction-cosine amplitudes, basis
// coefficients of both states, initial populations), computed once and read by index.

#include "angmom/look.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cmath>
#include <string>

#include "angmom/amplin.h"
#include "angmom/djmn.h"
#include "driver/fatal.h"
#include "levels/basis.h"
#include "levels/popul.h"

namespace velmorin {

namespace {

constexpr float kPi = 3.1415927f;         // pi in single precision, as the angle grid uses
constexpr float kInvPi = 0.31830987f;     // 1/pi for turning a grid angle back into its slot
constexpr float kSlotSlack = 1.01f;       // 1 for the 1-based slot, 0.01 to absorb rounding
constexpr float kXDJLimit = 26.1f;        // Dtab holds J up to 26 at most
constexpr float kDoubletJShift = 0.5f;    // half-integral J: J = 0.5 goes to slot 2

// A quantum number plus its offset becomes a 1-based table index by truncation toward zero.
int truncIndex(double x) { return static_cast<int>(std::trunc(x)); }

// Passes of a real-valued loop: INT(last - first + 1), truncated, none when below 1. The
// count is a real first, so a huge or non-finite span never becomes an integer conversion.
int passes(double span) {
    const double n = std::trunc(span);
    if (!(n >= 1.0)) return 0;
    return n >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

std::size_t tableSize(std::initializer_list<int> dims) {
    std::size_t n = 1;
    for (int d : dims) n *= static_cast<std::size_t>(d);
    return n;
}

}  // namespace

Look::Look()
    : Dtab(tableSize({kDJ, kDOm, kDM, kDAng}), 0.0f),
      Amptab(tableSize({kAJ, kAM, kAOi, kAOf, kAdJ}), 0.0f),
      Cintab(tableSize({kCJ, kCp, kCF, kCOm}), 0.0f),
      Cfintab(tableSize({kCJ, kCp, kCF, kCOm}), 0.0f),
      Poptab(tableSize({kPJ, kPp, kPF}), 0.0f) {}

int Look::iJ(float J) const { return truncIndex(static_cast<double>(J) + Jshift + 1.0); }
int Look::iM(float J, float M) const { return truncIndex(static_cast<double>(M) + J + 1.0); }
int Look::iOi(float Omega) const { return truncIndex(static_cast<double>(Omega) + Omaxin + 1.0); }
int Look::iOf(float Omega) const { return truncIndex(static_cast<double>(Omega) + Omaxfin + 1.0); }
int Look::ip(float p) { return truncIndex(static_cast<double>(p) + 2.0); }
int Look::iF(float F) { return truncIndex(F); }
int Look::idJ(float J, float Jp) {
    return truncIndex(static_cast<double>(Jp) - (static_cast<double>(J) - 1.0) + 1.0);
}
// A grid angle ((i-1)/(n-1)) pi lands within rounding of i - 1 after the scaling; the 0.01
// slack keeps it from truncating to the slot below.
int Look::ith(float theta) const {
    return truncIndex(static_cast<double>(nangdist - 1) * theta * kInvPi + kSlotSlack);
}

std::size_t Look::dOff(int j, int om, int m, int ang) {
    assert(j >= 1 && j <= kDJ && om >= 1 && om <= kDOm && m >= 1 && m <= kDM && ang >= 1 &&
           ang <= kDAng);
    return static_cast<std::size_t>(j - 1) +
           kDJ * (static_cast<std::size_t>(om - 1) +
                  kDOm * (static_cast<std::size_t>(m - 1) +
                          kDM * static_cast<std::size_t>(ang - 1)));
}

std::size_t Look::aOff(int j, int m, int oi, int of, int dj) {
    assert(j >= 1 && j <= kAJ && m >= 1 && m <= kAM && oi >= 1 && oi <= kAOi && of >= 1 &&
           of <= kAOf && dj >= 1 && dj <= kAdJ);
    return static_cast<std::size_t>(j - 1) +
           kAJ * (static_cast<std::size_t>(m - 1) +
                  kAM * (static_cast<std::size_t>(oi - 1) +
                         kAOi * (static_cast<std::size_t>(of - 1) +
                                 kAOf * static_cast<std::size_t>(dj - 1))));
}

std::size_t Look::cOff(int j, int p, int f, int om) {
    assert(j >= 1 && j <= kCJ && p >= 1 && p <= kCp && f >= 1 && f <= kCF && om >= 1 &&
           om <= kCOm);
    return static_cast<std::size_t>(j - 1) +
           kCJ * (static_cast<std::size_t>(p - 1) +
                  kCp * (static_cast<std::size_t>(f - 1) + kCF * static_cast<std::size_t>(om - 1)));
}

std::size_t Look::pOff(int j, int p, int f) {
    assert(j >= 1 && j <= kPJ && p >= 1 && p <= kPp && f >= 1 && f <= kPF);
    return static_cast<std::size_t>(j - 1) +
           kPJ * (static_cast<std::size_t>(p - 1) + kPp * static_cast<std::size_t>(f - 1));
}

void FillLook(const RunParams& run, Look& look) {
    const ReadCmn& cmn = run.cmn;
    const Spectra& sp = run.spec;

    look.nangdist = run.nangdist;
    look.Omaxin = sp.Omaxin;
    look.Omaxfin = sp.Omaxfin;
    assert(look.nangdist <= Look::kDAng);

    std::fill(look.Dtab.begin(), look.Dtab.end(), 0.0f);

    // Start one level below Jmin, so that the final levels Jf = Ji - 1 of the lowest initial
    // level are tabulated too; J itself never goes negative.
    float Jstart = cmn.Jmin - 1.0f;
    if (Jstart < 0.0f) Jstart = cmn.Jmin;

    look.Jshift = (sp.instate == 3) ? kDoubletJShift : 0.0f;

    // Levels above the table limit read their small-d factors at the proxies Jtabmax - 1 ..
    // Jtabmax + 1, which must be in Dtab even when Jmin lies higher.
    float JstartD = Jstart;
    if (cmn.Jmax > 24.0f) JstartD = std::fmin(Jstart, sp.Jtabmax - 1.0f);

    // The angle grid, theta_i = ((i - 1) / (n - 1)) pi, exactly as the spectral loop forms it.
    std::array<float, Look::kDAng> theta{};
    for (int i = 1; i <= look.nangdist; ++i) {
        theta[i - 1] = static_cast<float>(static_cast<double>(i - 1) /
                                          static_cast<double>(look.nangdist - 1) * kPi);
    }

    const int nOmf = passes(2.0 * sp.Omaxfin + 1.0);
    const int nOmi = passes(2.0 * sp.Omaxin + 1.0);
    const int nFi = passes(static_cast<double>(cmn.Fmaxin) - cmn.Fminin + 1.0);
    const int nFf = passes(static_cast<double>(sp.Fmaxfin) - sp.Fminfin + 1.0);
    const int nJ = passes(static_cast<double>(cmn.Jmax) + 1.0 - Jstart + 1.0);  // to Jmax + 1

    // Small-d values d^J_{Omega,M}(theta_i) of the final-state projections.
    float J = JstartD;
    for (int nj = passes(static_cast<double>(sp.Jtabmax) + 1.0 - JstartD + 1.0); nj > 0;
         --nj, J += 1.0f) {
        float Om = -sp.Omaxfin;
        for (int no = nOmf; no > 0; --no, Om += 1.0f) {
            float M = -J;
            for (int nm = passes(2.0 * J + 1.0); nm > 0; --nm, M += 1.0f) {
                for (int i = 1; i <= look.nangdist; ++i) {
                    look.Dtab[Look::dOff(look.iJ(J), look.iOf(Om), look.iM(J, M), i)] =
                        djmn(J, Om, M, theta[i - 1]);
                }
            }
        }
    }

    // Amplitudes to J' = J - 1, J, J + 1 (a negative J' gives 0).
    J = Jstart;
    for (int nj = nJ; nj > 0; --nj, J += 1.0f) {
        float M = -J;
        for (int nm = passes(2.0 * J + 1.0); nm > 0; --nm, M += 1.0f) {
            float Omi = -sp.Omaxin;
            for (int noi = nOmi; noi > 0; --noi, Omi += 1.0f) {
                float Omf = -sp.Omaxfin;
                for (int nof = nOmf; nof > 0; --nof, Omf += 1.0f) {
                    float Jp = J - 1.0f;
                    for (int nd = 3; nd > 0; --nd, Jp += 1.0f) {
                        look.Amptab[Look::aOff(look.iJ(J), look.iM(J, M), look.iOi(Omi),
                                               look.iOf(Omf), Look::idJ(J, Jp))] =
                            AmpLin(J, M, Omi, Omf, Jp);
                    }
                }
            }
        }
    }

    // Basis coefficients of the initial levels, parity -1 then +1.
    J = Jstart;
    for (int nj = nJ; nj > 0; --nj, J += 1.0f) {
        float p = -1.0f;
        for (int np = 2; np > 0; --np, p += 2.0f) {
            float F = cmn.Fminin;
            for (int nf = nFi; nf > 0; --nf, F += 1.0f) {
                float Om = -sp.Omaxin;
                for (int no = nOmi; no > 0; --no, Om += 1.0f) {
                    look.Cintab[Look::cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOi(Om))] =
                        Ax(sp, J, p, F, Om, State::initial);
                }
            }
        }
    }

    // Basis coefficients of the final levels.
    J = Jstart;
    for (int nj = nJ; nj > 0; --nj, J += 1.0f) {
        float p = -1.0f;
        for (int np = 2; np > 0; --np, p += 2.0f) {
            float F = sp.Fminfin;
            for (int nf = nFf; nf > 0; --nf, F += 1.0f) {
                float Om = -sp.Omaxfin;
                for (int no = nOmf; no > 0; --no, Om += 1.0f) {
                    look.Cfintab[Look::cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOf(Om))] =
                        Ax(sp, J, p, F, Om, State::final);
                }
            }
        }
    }

    // Populations of the initial levels, up to Jmax only.
    J = Jstart;
    for (int nj = passes(static_cast<double>(cmn.Jmax) - Jstart + 1.0); nj > 0;
         --nj, J += 1.0f) {
        float p = -1.0f;
        for (int np = 2; np > 0; --np, p += 2.0f) {
            float F = cmn.Fminin;
            for (int nf = nFi; nf > 0; --nf, F += 1.0f) {
                look.Poptab[Look::pOff(look.iJ(J), Look::ip(p), Look::iF(F))] =
                    static_cast<float>(Popul(sp, run.broad, J, p, F));
            }
        }
    }
}

float XD(const Look& look, float J, float Omega, float M, float theta) {
    if (J > kXDJLimit) throw FatalStop({" stopped in function XD, Ji>26"});
    if (std::fabs(M) > J || std::fabs(Omega) > J) return 0.0f;
    return look.Dtab[Look::dOff(look.iJ(J), look.iOf(Omega), look.iM(J, M), look.ith(theta))];
}

float XAmp(const Look& look, float J, float M, float Omegai, float Omegaf, float Jp) {
    return look.Amptab[Look::aOff(look.iJ(J), look.iM(J, M), look.iOi(Omegai), look.iOf(Omegaf),
                                  Look::idJ(J, Jp))];
}

float XCin(const Look& look, float J, float p, float F, float Omega) {
    return look.Cintab[Look::cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOi(Omega))];
}

float XCfin(const Look& look, float J, float p, float F, float Omega) {
    return look.Cfintab[Look::cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOf(Omega))];
}

float XPop(const Look& look, float J, float p, float F) {
    return look.Poptab[Look::pOff(look.iJ(J), Look::ip(p), Look::iF(F))];
}

}  // namespace velmorin
