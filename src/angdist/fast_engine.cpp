#include "angdist/fast_engine.h"

#include <algorithm>
#include <cmath>

#include "angdist/final_terms.h"
#include "angdist/highj.h"
#include "driver/grid.h"
#include "driver/parities.h"

namespace velmorin {

using namespace angdist_detail;

FastEngine::FastEngine(const RunParams& run, const Look& look)
    : run_(run), look_(look), n_(run.nangdist), spectrumOnly_(run.spec.icntrl == 1) {
    const ReadCmn& c = run.cmn;
    const Spectra& sp = run.spec;

    // The substates in the order of the sums: Ji, Mi, parity label, Fi.
    auto addLevels = [&](float Jfirst, int nJ, std::vector<Level>& out) {
        float Ji = Jfirst;
        for (int j = 0; j < nJ; ++j, Ji += 1.0f) {
            const std::size_t groupBase = groups_.size();
            float p = 0.0f;
            int np = 0;
            Parities(sp, Ji, p, np);
            const int nF = tripCount(c.Fminin, c.Fmaxin);
            // Line groups of this Ji, in (parity, Fi) order.
            for (int k = 1; k <= np; ++k) {
                const float pk = np == 2 ? (k == 1 ? 1.0f : -1.0f) : p;
                float Fi = c.Fminin;
                for (int f = 0; f < nF; ++f, Fi += 1.0f) {
                    LineGroup g{Ji, pk, Fi, 0, {}, {}};
                    const float Jlo = lowest_final_J(Ji);
                    const int nJf = std::min(tripCount(Jlo, Ji + 1.0f), 3);
                    const int nFf = std::min(tripCount(sp.Fminfin, sp.Fmaxfin), 3);
                    float Jf = Jlo;
                    for (int a = 0; a < nJf; ++a, Jf += 1.0f) {
                        float Ff = sp.Fminfin;
                        for (int b = 0; b < nFf; ++b, Ff += 1.0f) {
                            g.Jf[g.count] = Jf;
                            g.Ff[g.count] = Ff;
                            ++g.count;
                        }
                    }
                    groups_.push_back(g);
                }
            }
            float Mi = -Ji;
            bool first = true;
            for (int m = tripCount(-Ji, Ji); m > 0; --m, Mi += 1.0f) {
                for (int k = 0; k < np * nF; ++k) {
                    const LineGroup& g = groups_[groupBase + static_cast<std::size_t>(k)];
                    out.push_back({Ji, Mi, g.p, g.Fi, XPop(look, Ji, g.p, g.Fi),
                                   static_cast<int>(groupBase) + k, first});
                    first = false;
                }
            }
        }
    };
    addLevels(c.Jmin, tripCount(c.Jmin, sp.Jtabmax), tabulated_);
    if (sp.Jtabmax < c.Jmax) {
        const float Jfirst = firstLevelAboveTable(run);
        addLevels(Jfirst, tripCount(Jfirst, c.Jmax), high_);
    }

    // The small-d table re-laid with the angle fastest, each entry read through the same
    // angle lookup as the term-by-term evaluation uses.
    if (!spectrumOnly_) {
        Dt_.assign(static_cast<std::size_t>(Look::kDJ) * Look::kDOm * Look::kDM * static_cast<std::size_t>(n_), 0.0f);
        for (int i = 1; i <= n_; ++i) {
            const int slot = look.ith(gridAngle(i, n_));
            for (int m = 1; m <= Look::kDM; ++m)
                for (int o = 1; o <= Look::kDOm; ++o)
                    for (int j = 1; j <= Look::kDJ; ++j)
                        Dt_[((static_cast<std::size_t>(m - 1) * Look::kDOm + (o - 1)) * Look::kDJ + (j - 1)) *
                                static_cast<std::size_t>(n_) +
                            static_cast<std::size_t>(i - 1)] = look.Dtab[Look::dOff(j, o, m, slot)];
        }
    }
}

FastEngine::Scratch FastEngine::scratch() const {
    Scratch s;
    s.L.resize(groups_.size() * kMaxTerms);
    s.S.resize(static_cast<std::size_t>(n_));
    s.Are.resize(static_cast<std::size_t>(n_));
    s.Aim.resize(static_cast<std::size_t>(n_));
    s.P.resize(static_cast<std::size_t>(n_));
    return s;
}

// The angle row of d^J_{lambda,M}, or null where the small-d value is 0 (|M| or |lambda| > J).
const float* FastEngine::smallD(float J, float lambda, float M) const {
    if (std::fabs(M) > J || std::fabs(lambda) > J) return nullptr;
    const std::size_t j = static_cast<std::size_t>(look_.iJ(J) - 1);
    const std::size_t o = static_cast<std::size_t>(look_.iOf(lambda) - 1);
    const std::size_t m = static_cast<std::size_t>(look_.iM(J, M) - 1);
    return Dt_.data() + ((m * Look::kDOm + o) * Look::kDJ + j) * static_cast<std::size_t>(n_);
}

// s.S[first .. last) = the coherent term of one substate on those angles. Terms whose amplitude
// or final-state coefficient is zero, or whose small-d value vanishes, add a signed zero to A;
// only |A|^2 is kept, so leaving them out changes no bit.
void FastEngine::levelTerm(const Level& lv, bool aboveTable, int first, int last, Scratch& s) const {
    const LineGroup& g = groups_[static_cast<std::size_t>(lv.group)];
    const Complex32* L = s.L.data() + static_cast<std::size_t>(lv.group) * kMaxTerms;
    Complex32 B[kMaxTerms];
    for (int k = 0; k < g.count; ++k)
        B[k] = final_amplitude(run_, look_, lv.Ji, lv.Mi, lv.p, lv.Fi, g.Jf[k], g.Ff[k], L[k]);

    float* S = s.S.data();
    if (spectrumOnly_) {
        float q = 0.0f;
        for (int k = 0; k < g.count; ++k) q = add_to_sum(q, modulus_squared(B[k]));
        std::fill(S + first, S + last, q);
        return;
    }
    std::fill(S + first, S + last, 0.0f);
    float* Are = s.Are.data();
    float* Aim = s.Aim.data();
    const float pf = -lv.p;
    const SmallDLevel where = aboveTable ? SmallDLevel::table_top : SmallDLevel::final_level;
    const Spectra& sp = run_.spec;
    float lambda = -sp.Omaxfin;
    for (int l = tripCount(-sp.Omaxfin, sp.Omaxfin); l > 0; --l, lambda += 1.0f) {
        bool any = false;
        for (int k = 0; k < g.count; ++k) {
            if (B[k].re == 0.0f && B[k].im == 0.0f) continue;
            const float cf = XCfin(look_, g.Jf[k], pf, g.Ff[k], lambda);
            if (cf == 0.0f) continue;
            const float Jd = smalld_level(run_, lv.Ji, g.Jf[k], where);
            const float* D = smallD(Jd, lambda, lv.Mi);
            if (D == nullptr) continue;
            if (!any) {
                std::fill(Are + first, Are + last, 0.0f);
                std::fill(Aim + first, Aim + last, 0.0f);
                any = true;
            }
            // g = Cfin * d * w rounded once: Cfin * w is exact in double, and one rounding of
            // the three-factor product gives the same double whichever pair is taken first.
            const double cw = double(cf) * double(smalld_norm(Jd));
            const double bre = B[k].re, bim = B[k].im;
            for (int i = first; i < last; ++i) {
                const double gi = float(cw * double(D[i]));
                Are[i] = float(double(Are[i]) + gi * bre);
                Aim[i] = float(double(Aim[i]) + gi * bim);
            }
        }
        if (!any) continue;
        for (int i = first; i < last; ++i) {
            const float q = float(double(Are[i]) * double(Are[i]) + double(Aim[i]) * double(Aim[i]));
            S[i] = float(double(S[i]) + double(q));
        }
    }
}

void FastEngine::evaluate(float nu, int first, int last, float* tabulated, float* total, Scratch& s) const {
    const Spectra& sp = run_.spec;
    for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
        const LineGroup& g = groups_[gi];
        for (int k = 0; k < g.count; ++k) {
            Complex32 L;
            LineShape(sp, run_.broad, nu, g.Ji, g.p, g.Fi, g.Jf[k], -g.p, g.Ff[k], L);
            s.L[gi * kMaxTerms + static_cast<std::size_t>(k)] = L;
        }
    }

    // A substate without population adds +0 to a sum that is never below +0.
    std::fill(tabulated + first, tabulated + last, 0.0f);
    for (const Level& lv : tabulated_) {
        if (lv.pop == 0.0f) continue;
        levelTerm(lv, false, first, last, s);
        const double w = lv.pop;
        for (int i = first; i < last; ++i) tabulated[i] = float(double(tabulated[i]) + w * double(s.S[i]));
    }
    std::copy(tabulated + first, tabulated + last, total + first);
    if (high_.empty()) return;

    // Levels above the table limit: a partial sum per Ji, then added to the distribution.
    float* P = s.P.data();
    for (std::size_t k = 0; k < high_.size(); ++k) {
        const Level& lv = high_[k];
        if (lv.firstOfJ) std::fill(P + first, P + last, 0.0f);
        if (lv.pop != 0.0f) {
            levelTerm(lv, true, first, last, s);
            const double w = lv.pop;
            for (int i = first; i < last; ++i) P[i] = float(double(P[i]) + w * double(s.S[i]));
        }
        if (k + 1 == high_.size() || high_[k + 1].firstOfJ)
            for (int i = first; i < last; ++i) total[i] = total[i] + P[i];
    }
}

}  // namespace velmorin
