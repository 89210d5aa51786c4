#include "angdist/fast_engine.h"

#include <algorithm>
#include <cmath>

#include "angdist/final_terms.h"
#include "angdist/highj.h"
#include "angdist/table_sizes.h"
#include "levels/energy.h"
#include "records/grid.h"
#include "records/parallel.h"
#include "records/parities.h"
#include "records/physics_model.h"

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
      wide_(physicsModel(run).wideSums),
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
        for (const Chunk& c : b.chunks) chunkAmplitudes_ = std::max(chunkAmplitudes_, c.amplitudes);
    }
    if (spectrumOnly_) return;

    // The small-d table re-laid with the angle fastest, each entry read through the same angle
    // lookup as the term-by-term evaluation uses.
    Dt_ = std::vector<float, ZeroedAllocator<float>>(rows.floats(), ZeroedAllocator<float>(largeTableFor(threads)));
    prefetch_ = Dt_.size() * sizeof(float) > kCachedTableBytes;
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

FastEngine::Workload FastEngine::workload() const {
    Workload w;
    w.stride = stride_;
    w.tableBytes = Dt_.size() * sizeof(float);
    for (const Block& b : blocks_) {
        w.levels += b.levels.size();
        for (const Chunk& c : b.chunks) {
            std::uint32_t lambda = 0, term = 0;
            for (const AngleSums::Group& grp : c.sums.groups) {
                const std::uint32_t end = grp.lambdaEnd > lambda ? c.sums.termEnd[grp.lambdaEnd - 1] : term;
                const auto members = static_cast<std::size_t>(grp.members);
                w.terms += end - term;
                w.memberTerms += (end - term) * members;
                w.lambdaSums += (grp.lambdaEnd - lambda) * members;
                term = end;
                lambda = grp.lambdaEnd;
            }
        }
    }
    return w;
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
            LineGroup g{Ji, p, Fi, 0, {}, {}, {}, {}, {}};
            g.count = final_levels(run_, Ji, g.Jf, g.Ff);
            for (int t = 0; t < g.count; ++t) {
                g.Jd[t] = smalld_level(run_, Ji, g.Jf[t], where);
                g.nu0[t] = float(TransNu(sp, Ji, p, Fi, g.Jf[t], -p, g.Ff[t]));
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

    // The runs of levels that the vector kernels take together: the same factors g, and the same
    // final levels with a term (a member without one would only add zeros).
    const auto sameFactors = [&](const Level& a, const Level& b) {
        const LineGroup& ga = block.groups[static_cast<std::size_t>(a.group)];
        const LineGroup& gb = block.groups[static_cast<std::size_t>(b.group)];
        const std::size_t nRows = static_cast<std::size_t>(ga.count * nLambda_);
        for (int k = 0; k < ga.count; ++k)
            if ((a.tCount[k] > 0) != (b.tCount[k] > 0)) return false;
        return ga.count == gb.count && std::equal(&ga.cw[0][0], &ga.cw[0][0] + kMaxTerms * kMaxLambda, &gb.cw[0][0]) &&
               (spectrumOnly_ || std::equal(block.rows.begin() + a.rowBegin, block.rows.begin() + a.rowBegin + nRows,
                                            block.rows.begin() + b.rowBegin));
    };
    std::vector<std::uint32_t> sharing;  // ends of the runs of levels that share their factors
    for (std::size_t first = 0; first < block.levels.size();) {
        std::size_t end = first + 1;
        while (end < block.levels.size() && end - first < AngleSums::kMaxMembers &&
               sameFactors(block.levels[first], block.levels[end]))
            ++end;
        sharing.push_back(static_cast<std::uint32_t>(end));
        first = end;
    }
    if (kernel_ != AngleKernel::scalar && !spectrumOnly_) {
        chunkBlock(block, sharing);
        // The chunks hold the rows now; the scalar loop, which reads them here, is not run.
        block.rows.clear();
        block.rows.shrink_to_fit();
    }
    return block;
}

// The block's runs of levels in chunks for the vector kernels: in the order of levelTerm's sums,
// with the terms left out that it leaves out at every wavenumber (no small-d value, no t), each
// chunk ending once its small-d rows fill a core's cache.
void FastEngine::chunkBlock(Block& block, const std::vector<std::uint32_t>& sharing) const {
    Chunk chunk;
    std::size_t begin = 0;
    for (const std::uint32_t end : sharing) {
        const Level& head = block.levels[begin];
        const LineGroup& g = block.groups[static_cast<std::size_t>(head.group)];
        const std::int32_t* rows = block.rows.data() + head.rowBegin;
        const int M = static_cast<int>(end - begin);
        AngleSums::Group grp{0, M, {}, &g.cw[0][0]};
        for (int m = 0; m < M; ++m) grp.pop[m] = block.levels[begin + static_cast<std::size_t>(m)].pop;
        AngleSums& sums = chunk.sums;
        for (int l = 0; l < nLambda_; ++l) {
            const std::size_t terms = sums.terms.size();
            for (int k = 0; k < g.count; ++k) {
                const std::int32_t row = rows[k * nLambda_ + l];
                bool any = false;
                for (int m = 0; m < M; ++m)
                    any = any || block.levels[begin + static_cast<std::size_t>(m)].tCount[k] > 0;
                if (row < 0 || !any) continue;
                sums.terms.push_back(
                    {row, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k * kMaxLambda + l)});
                chunk.amplitudes += 2 * static_cast<std::size_t>(M);
            }
            if (sums.terms.size() != terms) sums.termEnd.push_back(static_cast<std::uint32_t>(sums.terms.size()));
        }
        grp.lambdaEnd = static_cast<std::uint32_t>(sums.termEnd.size());
        sums.groups.push_back(grp);
        begin = end;
        if (sums.terms.size() >= chunkTerms_ || begin == block.levels.size()) {
            sums.terms.shrink_to_fit();
            sums.termEnd.shrink_to_fit();
            sums.groups.shrink_to_fit();
            block.chunks.push_back(std::move(chunk));
            chunk = Chunk{};
            chunk.levelBegin = static_cast<std::uint32_t>(begin);
        }
    }
}

FastEngine::Scratch FastEngine::scratch() const {
    Scratch s;
    s.L.resize(static_cast<std::size_t>(kBatch) * nGroups_ * kMaxTerms);
    s.S.resize(static_cast<std::size_t>(n_));
    s.Are.resize(static_cast<std::size_t>(n_));
    s.Aim.resize(static_cast<std::size_t>(n_));
    // Whole blocks of the vector kernels' angles, for each wavenumber of a batch.
    s.T.resize(static_cast<std::size_t>(kBatch) * stride_);
    s.P.resize(static_cast<std::size_t>(kBatch) * stride_);
    s.B.resize(static_cast<std::size_t>(kBatch) * chunkAmplitudes_);
    s.Bm.resize(static_cast<std::size_t>(kBatch) * AngleSums::kMaxMembers * kMaxTerms);
    return s;
}

// B of each final level of one substate: L times the sum of its t, term by term (in double and
// rounded once in the textbook model); lines are the line shapes of every line group at the wavenumber.
void FastEngine::amplitudes(const Block& b, const Level& lv, const Complex32* lines, Complex32* B) const {
    const LineGroup& g = b.groups[static_cast<std::size_t>(lv.group)];
    const Complex32* L = lines + static_cast<std::size_t>(b.groupBase + lv.group) * kMaxTerms;
    const float* t = b.t.data() + lv.tBegin;
    for (int k = 0; k < g.count; ++k) {
        B[k] = Complex32{};
        const double lre = L[k].re, lim = L[k].im;
        if (wide_) {
            double re = 0.0, im = 0.0;
            for (int u = 0; u < lv.tCount[k]; ++u, ++t) {
                re += double(*t) * lre;
                im += double(*t) * lim;
            }
            B[k] = {float(re), float(im)};
            continue;
        }
        for (int u = 0; u < lv.tCount[k]; ++u, ++t) {
            B[k].re = float(double(B[k].re) + double(*t) * lre);
            B[k].im = float(double(B[k].im) + double(*t) * lim);
        }
    }
}

// s.S[first .. last) = the coherent term of one substate on those angles. Terms whose amplitude
// or final-state coefficient is zero, or whose small-d value vanishes, add a signed zero to A;
// only |A|^2 is kept, so leaving them out changes no bit.
void FastEngine::levelTerm(const Block& b, const Level& lv, const Complex32* lines, int first, int last,
                           Scratch& s) const {
    const LineGroup& g = b.groups[static_cast<std::size_t>(lv.group)];
    Complex32 B[kMaxTerms];
    amplitudes(b, lv, lines, B);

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

// sum[w][first .. last) += the population-weighted coherent terms of the substates of one Ji at
// the batch's wavenumbers on the vector kernels, chunk by chunk: the amplitudes B of the
// chunk's levels at each wavenumber in the order of its terms, then the kernel over the angles.
void FastEngine::sumBlock(const Block& b, int count, int first, int last, double* const* sum, Scratch& s) const {
    const std::size_t lines = static_cast<std::size_t>(nGroups_) * kMaxTerms;
    for (const Chunk& c : b.chunks) {
        double* out = s.B.data();
        std::size_t level = c.levelBegin;
        std::uint32_t lambda = 0, term = 0;
        for (const AngleSums::Group& grp : c.sums.groups) {
            const int M = grp.members;
            Complex32* B = s.Bm.data();  // B[(w M + m) kMaxTerms + k]
            for (int w = 0; w < count; ++w)
                for (int m = 0; m < M; ++m)
                    amplitudes(b, b.levels[level + static_cast<std::size_t>(m)], s.L.data() + w * lines,
                               B + (w * M + m) * kMaxTerms);
            const std::uint32_t end = grp.lambdaEnd > lambda ? c.sums.termEnd[grp.lambdaEnd - 1] : term;
            for (; term < end; ++term) {
                const int k = c.sums.terms[term].k;
                for (int wm = 0; wm < count * M; ++wm) {
                    *out++ = B[wm * kMaxTerms + k].re;
                    *out++ = B[wm * kMaxTerms + k].im;
                }
            }
            lambda = grp.lambdaEnd;
            level += static_cast<std::size_t>(M);
        }
        // The kernel reads a row a block of angles at a time, a pattern that the hardware does
        // not foresee: from a table in memory the rows are fetched beforehand, all at once.
        if (prefetch_)
            for (const AngleSums::Term& t : c.sums.terms)
                for (int i = first / 16 * 16; i < last; i += 16) __builtin_prefetch(Dt_.data() + t.row + i);
        sumAngleBlocks(kernel_, c.sums, s.B.data(), count, Dt_.data(), first, last, sum, wide_);
    }
}

void FastEngine::evaluate(float nu, int first, int last, float* tabulated, float* total, Scratch& s) const {
    evaluateInto(&nu, 1, first, last, &tabulated, &total, s);
}

void FastEngine::evaluate(float nu, int first, int last, double* tabulated, double* total, Scratch& s) const {
    evaluateInto(&nu, 1, first, last, &tabulated, &total, s);
}

void FastEngine::evaluate(const float* nu, int count, int first, int last, float* const* tabulated,
                          float* const* total, Scratch& s) const {
    evaluateInto(nu, count, first, last, tabulated, total, s);
}

void FastEngine::evaluate(const float* nu, int count, int first, int last, double* const* tabulated,
                          double* const* total, Scratch& s) const {
    evaluateInto(nu, count, first, last, tabulated, total, s);
}

// The sums run in double arrays; without wide_ every value they hold is a single-precision
// value, so that copying them out into float loses nothing.
template <class Out>
void FastEngine::evaluateInto(const float* nu, int count, int first, int last, Out* const* tabulated,
                              Out* const* total, Scratch& s) const {
    const std::size_t lines = static_cast<std::size_t>(nGroups_) * kMaxTerms;
    for (int w = 0; w < count; ++w)
        for (const Block& b : blocks_) {
            for (std::size_t gi = 0; gi < b.groups.size(); ++gi) {
                const LineGroup& g = b.groups[gi];
                Complex32* L = s.L.data() + w * lines + (static_cast<std::size_t>(b.groupBase) + gi) * kMaxTerms;
                for (int k = 0; k < g.count; ++k) {
                    L[k] = Complex32{};
                    LineShapeAt(run_.broad, nu[w], g.nu0[k], L[k]);
                }
            }
        }

    const bool vector = kernel_ != AngleKernel::scalar && !spectrumOnly_;
    double* T[kBatch];
    double* P[kBatch];
    for (int w = 0; w < count; ++w) {
        T[w] = s.T.data() + static_cast<std::size_t>(w) * stride_;
        P[w] = s.P.data() + static_cast<std::size_t>(w) * stride_;
        std::fill(T[w] + first, T[w] + last, 0.0);
    }
    bool above = false;
    for (const Block& b : blocks_) {
        // One wavenumber of a large deck can take seconds: a stop request is seen Ji by Ji.
        if (cancelRequested(cancel_)) return;
        if (b.aboveTable && !above) {
            for (int w = 0; w < count; ++w) std::copy(T[w] + first, T[w] + last, tabulated[w] + first);
            above = true;
        }
        // Above the table limit each Ji is summed on its own and then added.
        double* const* sum = b.aboveTable ? P : T;
        if (b.aboveTable)
            for (int w = 0; w < count; ++w) std::fill(P[w] + first, P[w] + last, 0.0);
        if (vector) {
            sumBlock(b, count, first, last, sum, s);
        } else {
            for (int w = 0; w < count; ++w)
                for (const Level& lv : b.levels) {
                    levelTerm(b, lv, s.L.data() + w * lines, first, last, s);
                    const double pop = lv.pop;
                    double* out = sum[w];
                    for (int i = first; i < last; ++i) {
                        const double v = out[i] + pop * double(s.S[i]);
                        out[i] = wide_ ? v : double(float(v));
                    }
                }
        }
        if (b.aboveTable)
            for (int w = 0; w < count; ++w)
                for (int i = first; i < last; ++i)
                    T[w][i] = wide_ ? T[w][i] + P[w][i] : double(float(T[w][i]) + float(P[w][i]));
    }
    for (int w = 0; w < count; ++w) {
        if (!above) std::copy(T[w] + first, T[w] + last, tabulated[w] + first);
        std::copy(T[w] + first, T[w] + last, total[w] + first);
    }
}

}  // namespace velmorin
