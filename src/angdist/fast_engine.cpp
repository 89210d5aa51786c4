#include "angdist/fast_engine.h"

#include <algorithm>
#include <cmath>

#include "angdist/final_terms.h"
#include "angdist/highj.h"
#include "angdist/table_sizes.h"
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
      stride_(smallDRows(run, look.dims).stride),
      chunkTerms_(std::max<std::size_t>(kChunkRowBytes / (sizeof(float) * static_cast<std::size_t>(stride_)), 64)),
      kernel_(kernel),
      spectrumOnly_(spectrum_only(run)),
      nLambda_(std::min(tripCount(-run.spectra.Omaxfin, run.spectra.Omaxfin), kMaxLambda)) {
    const ReadCmn& c = run.cmn;
    const Spectra& sp = run.spectra;

    // The small-d rows the levels can reach: J up to Jtabmax + 1, every lambda and M.
    const SmallDRows rows = smallDRows(run, look.dims);
    dJ_ = rows.J;
    dOm_ = rows.lambda;
    dM_ = rows.M;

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

    // The small-d table re-laid with the angle fastest, each entry read through the same angle
    // lookup as the term-by-term evaluation uses.
    Dt_.resize(rows.floats());
    std::vector<int> slot(static_cast<std::size_t>(n_));
    for (int i = 1; i <= n_; ++i) slot[static_cast<std::size_t>(i - 1)] = look.ith(gridAngle(i, n_));
    // Read in the table's own order (J fastest) so that the reads stream; the rows of one M
    // are small enough to stay in cache while they fill.
    parallelFor(dM_, threads, [&](int m0) {
        float* rows = Dt_.data() + static_cast<std::size_t>(m0) * dOm_ * dJ_ * static_cast<std::size_t>(stride_);
        for (int i = 0; i < n_; ++i) {
            const float* plane = look.Dtab.data() + look.dOff(1, 1, m0 + 1, slot[static_cast<std::size_t>(i)]);
            for (int o = 0; o < dOm_; ++o)
                for (int j = 0; j < dJ_; ++j)
                    rows[(static_cast<std::size_t>(o) * dJ_ + j) * static_cast<std::size_t>(stride_) + i] =
                        plane[static_cast<std::size_t>(o) * look.dims.DJ + j];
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
            oiStep[static_cast<std::size_t>(a)] = look_.aOff(1, 1, look_.iOi(Om), 1, 1);
        Om = -sp.Omaxfin;
        for (int b = 0; b < nOf; ++b, Om += 1.0f)
            ofStep[static_cast<std::size_t>(b)] = look_.aOff(1, 1, 1, look_.iOf(Om), 1);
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
                const std::size_t amp = look_.aOff(look_.iJ(Ji), look_.iM(Ji, Mi), 1, 1, Look::idJ(Ji, g.Jf[t]));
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

    // The runs of levels that the vector kernels take together.
    const auto sameFactors = [&](const Level& a, const Level& b) {
        const LineGroup& ga = block.groups[static_cast<std::size_t>(a.group)];
        const LineGroup& gb = block.groups[static_cast<std::size_t>(b.group)];
        const std::size_t nRows = static_cast<std::size_t>(ga.count * nLambda_);
        return ga.count == gb.count && std::equal(&ga.cw[0][0], &ga.cw[0][0] + kMaxTerms * kMaxLambda, &gb.cw[0][0]) &&
               (spectrumOnly_ || std::equal(block.rows.begin() + a.rowBegin, block.rows.begin() + a.rowBegin + nRows,
                                            block.rows.begin() + b.rowBegin));
    };
    for (std::size_t first = 0; first < block.levels.size();) {
        std::size_t end = first + 1;
        while (end < block.levels.size() && end - first < AngleSums::kMaxMembers &&
               sameFactors(block.levels[first], block.levels[end]))
            ++end;
        block.sharing.push_back(static_cast<std::uint32_t>(end));
        first = end;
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
    // A chunk of the vector kernels: its terms and one more run of substates.
    const std::size_t terms = chunkTerms_ + kMaxTerms * kMaxLambda;
    s.chunk.terms.reserve(terms);
    s.chunk.B.reserve(2 * AngleSums::kMaxMembers * terms);
    s.chunk.termEnd.reserve(terms);
    s.chunk.groups.reserve(terms);
    // Whole blocks of the vector kernels' angles.
    s.T.resize(static_cast<std::size_t>(stride_));
    s.P.resize(static_cast<std::size_t>(stride_));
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

// sum[first .. last) += the population-weighted coherent terms of the substates of one Ji on the
// vector kernels: the terms of runs of substates in the order of levelTerm's sums, with the
// terms it leaves out left out, handed to the kernel a few thousand at a time so that they stay
// in cache while the kernel goes over the angles.
void FastEngine::sumBlock(const Block& b, int first, int last, float* sum, Scratch& s) const {
    AngleSums& chunk = s.chunk;
    chunk.clear();
    std::size_t begin = 0;
    for (const std::uint32_t end : b.sharing) {
        const Level& head = b.levels[begin];
        const LineGroup& g = b.groups[static_cast<std::size_t>(head.group)];
        const std::int32_t* rows = b.rows.data() + head.rowBegin;
        const int M = static_cast<int>(end - begin);
        Complex32 B[AngleSums::kMaxMembers][kMaxTerms];
        AngleSums::Group grp{0, M, {}};
        for (int m = 0; m < M; ++m) {
            const Level& lv = b.levels[begin + static_cast<std::size_t>(m)];
            amplitudes(b, lv, s, B[m]);
            grp.pop[m] = lv.pop;
        }
        for (int l = 0; l < nLambda_; ++l) {
            const std::size_t terms = chunk.terms.size();
            for (int k = 0; k < g.count; ++k) {
                const std::int32_t row = rows[k * nLambda_ + l];
                bool any = false;
                for (int m = 0; m < M; ++m) any = any || B[m][k].re != 0.0f || B[m][k].im != 0.0f;
                if (row < 0 || !any) continue;
                chunk.terms.push_back({g.cw[k][l], row});
                for (int m = 0; m < M; ++m) {
                    chunk.B.push_back(B[m][k].re);
                    chunk.B.push_back(B[m][k].im);
                }
            }
            if (chunk.terms.size() != terms) chunk.termEnd.push_back(static_cast<std::uint32_t>(chunk.terms.size()));
        }
        grp.lambdaEnd = static_cast<std::uint32_t>(chunk.termEnd.size());
        chunk.groups.push_back(grp);
        begin = end;
        if (chunk.terms.size() >= chunkTerms_ || begin == b.levels.size()) {
            // The kernel reads a row a block of angles at a time, a pattern that the hardware
            // does not foresee: the rows are fetched beforehand, all at once.
            for (const AngleSums::Term& t : chunk.terms)
                for (int i = first / 16 * 16; i < last; i += 16) __builtin_prefetch(Dt_.data() + t.row + i);
            sumAngleBlocks(kernel_, chunk, Dt_.data(), first, last, sum);
            chunk.clear();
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

    const bool vector = kernel_ != AngleKernel::scalar && !spectrumOnly_;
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
        if (vector) {
            sumBlock(b, first, last, sum, s);
        } else {
            for (const Level& lv : b.levels) {
                levelTerm(b, lv, first, last, s);
                const double w = lv.pop;
                for (int i = first; i < last; ++i) sum[i] = float(double(sum[i]) + w * double(s.S[i]));
            }
        }
        if (b.aboveTable)
            for (int i = first; i < last; ++i) T[i] = T[i] + P[i];
    }
    if (!above) std::copy(T + first, T + last, tabulated + first);
    std::copy(T + first, T + last, total + first);
}

}  // namespace velmorin
