#include "angdist/fast_engine.h"

#include <algorithm>
#include <cmath>

#include "angdist/final_terms.h"
#include "angdist/highj.h"
#include "records/grid.h"
#include "records/parallel.h"
#include "records/parities.h"

namespace velmorin {

using namespace angdist_detail;

FastEngine::FastEngine(const RunParams& run, const Look& look, int threads, const CancelFlag* cancel,
                       AngleKernel kernel)
    : run_(run),
      look_(look),
      cancel_(cancel),
      n_(run.nangdist),
      stride_((run.nangdist + kAngleLanes - 1) / kAngleLanes * kAngleLanes),
      kernel_(kernel),
      spectrumOnly_(spectrum_only(run)),
      nLambda_(std::min(tripCount(-run.spectra.Omaxfin, run.spectra.Omaxfin), kMaxLambda)) {
    const ReadCmn& c = run.cmn;
    const Spectra& sp = run.spectra;

    // The small-d rows the levels can reach: J up to Jtabmax + 1, every lambda and M.
    if (!spectrumOnly_) {
        dJ_ = std::min(look.iJ(sp.Jtabmax + 1.0f), Look::kDJ);
        dOm_ = std::min(look.iOf(sp.Omaxfin), Look::kDOm);
        dM_ = std::min(2 * dJ_ + 1, Look::kDM);
    }

    // The initial levels in the order of the sums, each Ji built on its own.
    std::vector<std::pair<float, bool>> Js;  // Ji, above the table limit
    float Ji = c.Jmin;
    for (int j = tripCount(c.Jmin, sp.Jtabmax); j > 0; --j, Ji += 1.0f) Js.push_back({Ji, false});
    if (sp.Jtabmax < c.Jmax) {
        const float Jfirst = firstLevelAboveTable(run);
        Ji = Jfirst;
        for (int j = tripCount(Jfirst, c.Jmax); j > 0; --j, Ji += 1.0f) Js.push_back({Ji, true});
    }
    // The largest blocks (highest J) first, so that no thread is left with one at the end.
    blocks_.resize(Js.size());
    std::vector<int> order(Js.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(order.size() - 1 - k);
    runTasks(order, threads, [&](int k) {
        const auto& [J, above] = Js[static_cast<std::size_t>(k)];
        blocks_[static_cast<std::size_t>(k)] = levelBlock(J, above);
    }, cancel);
    for (Block& b : blocks_) {
        b.groupBase = nGroups_;
        nGroups_ += static_cast<int>(b.groups.size());
    }
    if (spectrumOnly_) return;
    if (kernel_ != AngleKernel::scalar) buildSums();

    // The small-d table re-laid with the angle fastest, each entry read through the same angle
    // lookup as the term-by-term evaluation uses.
    Dt_.resize(static_cast<std::size_t>(dJ_) * dOm_ * dM_ * static_cast<std::size_t>(stride_));
    std::vector<int> slot(static_cast<std::size_t>(n_));
    for (int i = 1; i <= n_; ++i) slot[static_cast<std::size_t>(i - 1)] = look.ith(gridAngle(i, n_));
    // Read in the table's own order (J fastest) so that the reads stream; the rows of one M
    // are small enough to stay in cache while they fill.
    parallelFor(dM_, threads, [&](int m0) {
        float* rows = Dt_.data() + static_cast<std::size_t>(m0) * dOm_ * dJ_ * static_cast<std::size_t>(stride_);
        for (int i = 0; i < n_; ++i) {
            const float* plane = look.Dtab.data() + Look::dOff(1, 1, m0 + 1, slot[static_cast<std::size_t>(i)]);
            for (int o = 0; o < dOm_; ++o)
                for (int j = 0; j < dJ_; ++j)
                    rows[(static_cast<std::size_t>(o) * dJ_ + j) * static_cast<std::size_t>(stride_) + i] =
                        plane[static_cast<std::size_t>(o) * Look::kDJ + j];
        }
    }, cancel);
}

// Offset of the angle row of d^J_{lambda,M} in Dt_, or -1 where the small-d value is 0
// (|M| or |lambda| above J).
std::int32_t FastEngine::smallDRow(float J, float lambda, float M) const {
    if (std::fabs(M) > J || std::fabs(lambda) > J) return -1;
    const int j = look_.iJ(J) - 1, o = look_.iOf(lambda) - 1, m = look_.iM(J, M) - 1;
    return static_cast<std::int32_t>(((m * dOm_ + o) * dJ_ + j) * stride_);
}

// The substates of one Ji in the order of the sums: Mi, parity label, Fi.
FastEngine::Block FastEngine::levelBlock(float Ji, bool aboveTable) const {
    const ReadCmn& c = run_.cmn;
    const Spectra& sp = run_.spectra;
    const SmallDLevel where = aboveTable ? SmallDLevel::table_top : SmallDLevel::final_level;
    const int nF = tripCount(c.Fminin, c.Fmaxin);
    const int nOi = tripCount(-sp.Omaxin, sp.Omaxin), nOf = tripCount(-sp.Omaxfin, sp.Omaxfin);
    Block block;
    block.aboveTable = aboveTable;

    float p = 0.0f;
    int np = 0;
    Parities(sp, Ji, p, np);
    for (int k = 1; k <= np; ++k) {
        if (np == 2) p = k == 1 ? 1.0f : -1.0f;
        float Fi = c.Fminin;
        for (int f = 0; f < nF; ++f, Fi += 1.0f) {
            LineGroup g{Ji, p, Fi, 0, {}, {}, {}, {}};
            g.count = final_levels(run_, Ji, g.Jf, g.Ff);
            for (int t = 0; t < g.count; ++t) {
                g.Jd[t] = smalld_level(run_, Ji, g.Jf[t], where);
                // Cfin * w is exact in double, and one rounding of its product with d gives
                // the double that (Cfin * d) * w gives.
                float lambda = -sp.Omaxfin;
                for (int l = 0; l < nLambda_; ++l, lambda += 1.0f)
                    g.cw[t][l] = double(XCfin(look_, g.Jf[t], -p, g.Ff[t], lambda)) * double(smalld_norm(g.Jd[t]));
            }
            block.groups.push_back(g);
        }
    }

    // The coefficients of each group, which all its substates share; only the amplitude
    // depends on Mi.
    const int nGroups = static_cast<int>(block.groups.size());
    std::vector<float> cin(static_cast<std::size_t>(nGroups * nOi));
    std::vector<float> cfin(static_cast<std::size_t>(nGroups * kMaxTerms * nOf));
    for (int k = 0; k < nGroups; ++k) {
        const LineGroup& g = block.groups[static_cast<std::size_t>(k)];
        float Omi = -sp.Omaxin;
        for (int a = 0; a < nOi; ++a, Omi += 1.0f) cin[static_cast<std::size_t>(k * nOi + a)] = XCin(look_, Ji, g.p, g.Fi, Omi);
        for (int t = 0; t < g.count; ++t) {
            float Omf = -sp.Omaxfin;
            for (int b = 0; b < nOf; ++b, Omf += 1.0f)
                cfin[static_cast<std::size_t>((k * kMaxTerms + t) * nOf + b)] = XCfin(look_, g.Jf[t], -g.p, g.Ff[t], Omf);
        }
    }

    // The amplitude table is read as XAmp reads it, its projection indices taken once.
    std::vector<std::size_t> oiStep(static_cast<std::size_t>(nOi)), ofStep(static_cast<std::size_t>(nOf));
    {
        float Om = -sp.Omaxin;
        for (int a = 0; a < nOi; ++a, Om += 1.0f)
            oiStep[static_cast<std::size_t>(a)] = Look::aOff(1, 1, look_.iOi(Om), 1, 1);
        Om = -sp.Omaxfin;
        for (int b = 0; b < nOf; ++b, Om += 1.0f)
            ofStep[static_cast<std::size_t>(b)] = Look::aOff(1, 1, 1, look_.iOf(Om), 1);
    }

    // Room for every substate at once: no reallocation while the block fills.
    const std::size_t nSub = static_cast<std::size_t>(tripCount(-Ji, Ji)) * static_cast<std::size_t>(nGroups);
    block.levels.reserve(nSub);
    block.rows.reserve(nSub * kMaxTerms * static_cast<std::size_t>(nLambda_));
    block.t.reserve(nSub * kMaxTerms * static_cast<std::size_t>(std::min(nOi, 2) * std::min(nOf, 3)));

    float Mi = -Ji;
    for (int m = tripCount(-Ji, Ji); m > 0; --m, Mi += 1.0f) {
        for (int k = 0; k < nGroups; ++k) {
            const LineGroup& g = block.groups[static_cast<std::size_t>(k)];
            Level lv{XPop(look_, Ji, g.p, g.Fi), k, 0, 0, {}};
            // A substate without population adds +0 to a sum that is never below +0.
            if (lv.pop == 0.0f) continue;
            lv.tBegin = static_cast<std::uint32_t>(block.t.size());
            lv.rowBegin = static_cast<std::uint32_t>(block.rows.size());
            for (int t = 0; t < g.count; ++t) {
                int kept = 0;
                // The offset of XAmp(Ji, Mi, Omega_i, Omega_f, Jf) is linear in the indices.
                const std::size_t amp = Look::aOff(look_.iJ(Ji), look_.iM(Ji, Mi), 1, 1, Look::idJ(Ji, g.Jf[t]));
                for (int a = 0; a < nOi; ++a) {
                    const float ci = cin[static_cast<std::size_t>(k * nOi + a)];
                    for (int b = 0; b < nOf; ++b) {
                        const float cf = cfin[static_cast<std::size_t>((k * kMaxTerms + t) * nOf + b)];
                        // t = 0 adds a signed zero to B, which only enters squared.
                        if (ci == 0.0f || cf == 0.0f) continue;
                        const float amplitude =
                            look_.Amptab[amp + oiStep[static_cast<std::size_t>(a)] + ofStep[static_cast<std::size_t>(b)]];
                        const float tv = product3(ci, cf, amplitude);
                        if (tv != 0.0f) {
                            block.t.push_back(tv);
                            ++kept;
                        }
                    }
                }
                lv.tCount[t] = static_cast<std::uint8_t>(kept);
                if (spectrumOnly_) continue;
                float lambda = -sp.Omaxfin;
                for (int l = 0; l < nLambda_; ++l, lambda += 1.0f)
                    block.rows.push_back(g.cw[t][l] == 0.0 ? -1 : smallDRow(g.Jd[t], lambda, Mi));
            }
            block.levels.push_back(lv);
        }
    }
    return block;
}

FastEngine::Scratch FastEngine::scratch() const {
    Scratch s;
    s.L.resize(static_cast<std::size_t>(nGroups_) * kMaxTerms);
    s.S.resize(static_cast<std::size_t>(n_));
    s.Are.resize(static_cast<std::size_t>(n_));
    s.Aim.resize(static_cast<std::size_t>(n_));
    s.P.resize(static_cast<std::size_t>(n_));
    s.T.resize(static_cast<std::size_t>(n_));
    s.B.resize(sums_.amplitudes);
    return s;
}

// B of each final level of one substate: L times the sum of its t, term by term.
void FastEngine::amplitudes(const Block& b, const Level& lv, const Scratch& s, Complex32* B) const {
    const LineGroup& g = b.groups[static_cast<std::size_t>(lv.group)];
    const Complex32* L = s.L.data() + static_cast<std::size_t>(b.groupBase + lv.group) * kMaxTerms;
    const float* t = b.t.data() + lv.tBegin;
    for (int k = 0; k < g.count; ++k) {
        B[k] = Complex32{};
        const double lre = L[k].re, lim = L[k].im;
        for (int u = 0; u < lv.tCount[k]; ++u, ++t) {
            B[k].re = float(double(B[k].re) + double(*t) * lre);
            B[k].im = float(double(B[k].im) + double(*t) * lim);
        }
    }
}

// s.S[first .. last) = the coherent term of one substate on those angles. Terms whose amplitude
// or final-state coefficient is zero, or whose small-d value vanishes, add a signed zero to A;
// only |A|^2 is kept, so leaving them out changes no bit.
void FastEngine::levelTerm(const Block& b, const Level& lv, int first, int last, Scratch& s) const {
    const LineGroup& g = b.groups[static_cast<std::size_t>(lv.group)];
    Complex32 B[kMaxTerms];
    amplitudes(b, lv, s, B);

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
    const std::int32_t* rows = b.rows.data() + lv.rowBegin;
    for (int l = 0; l < nLambda_; ++l) {
        bool any = false;
        for (int k = 0; k < g.count; ++k) {
            const std::int32_t row = rows[k * nLambda_ + l];
            if (row < 0 || (B[k].re == 0.0f && B[k].im == 0.0f)) continue;
            if (!any) {
                std::fill(Are + first, Are + last, 0.0f);
                std::fill(Aim + first, Aim + last, 0.0f);
                any = true;
            }
            const float* D = Dt_.data() + row;
            const double cw = g.cw[k][l], bre = B[k].re, bim = B[k].im;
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

// The terms of every substate for the vector kernels, in the order of levelTerm's sums and
// with the terms left out that it leaves out at every wavenumber; consecutive substates with
// the same factors g form a group.
void FastEngine::buildSums() {
    AngleSums& sums = sums_;
    for (const Block& b : blocks_) {
        for (std::size_t first = 0; first < b.levels.size();) {
            // The members: the substates that follow with the same coefficients and rows.
            const Level& head = b.levels[first];
            const LineGroup& g = b.groups[static_cast<std::size_t>(head.group)];
            const std::int32_t* rows = b.rows.data() + head.rowBegin;
            const std::size_t nRows = static_cast<std::size_t>(g.count * nLambda_);
            std::size_t end = first + 1;
            for (; end < b.levels.size() && end - first < AngleSums::kMaxMembers; ++end) {
                const Level& lv = b.levels[end];
                const LineGroup& h = b.groups[static_cast<std::size_t>(lv.group)];
                if (h.count != g.count || !std::equal(rows, rows + nRows, b.rows.data() + lv.rowBegin) ||
                    !std::equal(&g.cw[0][0], &g.cw[0][0] + kMaxTerms * kMaxLambda, &h.cw[0][0]))
                    break;
            }
            const int M = static_cast<int>(end - first);
            AngleSums::Group grp{0, static_cast<std::uint32_t>(sums.terms.size()), 0,
                                 static_cast<std::uint32_t>(first), M, {}};
            for (int m = 0; m < M; ++m) grp.pop[m] = b.levels[first + static_cast<std::size_t>(m)].pop;
            for (int l = 0; l < nLambda_; ++l) {
                const std::size_t begin = sums.terms.size();
                for (int k = 0; k < g.count; ++k) {
                    const std::int32_t row = rows[k * nLambda_ + l];
                    // B = 0 at every wavenumber when no t of the final level is kept.
                    bool any = false;
                    for (int m = 0; m < M; ++m) any = any || b.levels[first + static_cast<std::size_t>(m)].tCount[k] > 0;
                    if (row < 0 || !any) continue;
                    sums.terms.push_back({g.cw[k][l], row, k});
                }
                if (sums.terms.size() != begin) sums.termEnd.push_back(static_cast<std::uint32_t>(sums.terms.size()));
            }
            grp.lambdaEnd = static_cast<std::uint32_t>(sums.termEnd.size());
            grp.endTerm = static_cast<std::uint32_t>(sums.terms.size());
            sums.amplitudes += 2 * static_cast<std::size_t>(M) * (grp.endTerm - grp.firstTerm);
            sums.groups.push_back(grp);
            first = end;
        }
        sums.blocks.push_back({static_cast<std::uint32_t>(sums.groups.size()), b.aboveTable});
    }
}

// The amplitudes B of every term and member at the current wavenumber, in the kernels' order.
void FastEngine::prepareAmplitudes(Scratch& s) const {
    double* out = s.B.data();
    std::size_t gi = 0;
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        const Block& b = blocks_[bi];
        for (; gi < sums_.blocks[bi].groupEnd; ++gi) {
            const AngleSums::Group& grp = sums_.groups[gi];
            Complex32 B[AngleSums::kMaxMembers][kMaxTerms];
            for (int m = 0; m < grp.members; ++m) amplitudes(b, b.levels[grp.level + static_cast<std::size_t>(m)], s, B[m]);
            for (std::uint32_t t = grp.firstTerm; t < grp.endTerm; ++t) {
                const int k = sums_.terms[t].k;
                for (int m = 0; m < grp.members; ++m) {
                    *out++ = B[m][k].re;
                    *out++ = B[m][k].im;
                }
            }
        }
    }
}

void FastEngine::evaluate(float nu, int first, int last, float* tabulated, float* total, Scratch& s) const {
    const Spectra& sp = run_.spectra;
    for (const Block& b : blocks_) {
        for (std::size_t gi = 0; gi < b.groups.size(); ++gi) {
            const LineGroup& g = b.groups[gi];
            Complex32* L = s.L.data() + (static_cast<std::size_t>(b.groupBase) + gi) * kMaxTerms;
            for (int k = 0; k < g.count; ++k) {
                L[k] = Complex32{};
                LineShape(sp, run_.broad, nu, g.Ji, g.p, g.Fi, g.Jf[k], -g.p, g.Ff[k], L[k]);
            }
        }
    }

    if (kernel_ != AngleKernel::scalar && !spectrumOnly_) {
        prepareAmplitudes(s);
        // A stop request is seen block of angles by block.
        for (int a = first, b; a < last; a = b) {
            if (cancelRequested(cancel_)) return;
            b = std::min(last, (a / kAngleLanes + 1) * kAngleLanes);
            sumAngleBlocks(kernel_, sums_, s.B.data(), Dt_.data(), a, b, tabulated, total);
        }
        return;
    }

    float* T = s.T.data();
    float* P = s.P.data();
    std::fill(T + first, T + last, 0.0f);
    bool above = false;
    for (const Block& b : blocks_) {
        // One wavenumber of a large deck can take seconds: a stop request is seen Ji by Ji.
        if (cancelRequested(cancel_)) return;
        if (b.aboveTable && !above) {
            std::copy(T + first, T + last, tabulated + first);
            above = true;
        }
        // Above the table limit each Ji is summed on its own and then added.
        float* sum = b.aboveTable ? P : T;
        if (b.aboveTable) std::fill(P + first, P + last, 0.0f);
        for (const Level& lv : b.levels) {
            levelTerm(b, lv, first, last, s);
            const double w = lv.pop;
            for (int i = first; i < last; ++i) sum[i] = float(double(sum[i]) + w * double(s.S[i]));
        }
        if (b.aboveTable)
            for (int i = first; i < last; ++i) T[i] = T[i] + P[i];
    }
    if (!above) std::copy(T + first, T + last, tabulated + first);
    std::copy(T + first, T + last, total + first);
}

}  // namespace velmorin
