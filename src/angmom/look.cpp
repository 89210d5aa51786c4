// The D-element tables: everything the spectral loop needs that does not depend on the
// wavenumber (small-d values on the angle grid, direction-cosine amplitudes, basis
// coefficients of both states, initial populations), computed once and read by index.

#include "angmom/look.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "angmom/amplin.h"
#include "angmom/djmn.h"
#include "levels/basis.h"
#include "levels/popul.h"
#include "records/fatal.h"
#include "records/grid.h"
#include "records/parallel.h"
#include "records/physics_model.h"

namespace velmorin {

namespace {

constexpr float kInvPi = 0.31830987f;     // 1/pi for turning a grid angle back into its slot
constexpr float kSlotSlack = 1.01f;       // 1 for the 1-based slot, 0.01 to absorb rounding

// A quantum number plus its offset becomes a 1-based table index by truncation toward zero.
int truncIndex(double x) { return static_cast<int>(std::trunc(x)); }

// The angle grid theta_i, exactly as the spectral loop forms it.
std::array<float, Look::kDAng> angleGrid(int n) {
    std::array<float, Look::kDAng> theta{};
    for (int i = 1; i <= n && i <= Look::kDAng; ++i) theta[static_cast<std::size_t>(i - 1)] = gridAngle(i, n);
    return theta;
}

// Small-d values by the recursion in J: the M values of Dtab, -Jtop .. Jtop with Jtop = Jtabmax + 1.
int recursionMCount(const Spectra& sp) {
    const float Jtop = sp.Jtabmax + 1.0f;
    return tripCount(-Jtop, Jtop);
}

// Small-d values by the recursion in J: the Dtab entries of the m-th M value (M = -Jtop + m) for every final-state
// projection and grid angle, d^J for J = max(|Omega|, |M|, JstartD) .. Jtop from one recursion
// in J; the entries of each M are written by this call only.
void fillSmallDRecursion(const RunParams& run, Look& look, float JstartD,
                         const std::array<float, Look::kDAng>& theta, int m) {
    const Spectra& sp = run.spectra;
    const double Jtop = double(sp.Jtabmax) + 1.0;
    const double M = -Jtop + m;
    std::vector<double> d;
    float Om = -sp.Omaxfin;
    for (int no = tripCount(-sp.Omaxfin, sp.Omaxfin); no > 0; --no, Om += 1.0f) {
        const double J0 = std::fmax(std::fabs(double(Om)), std::fabs(M));
        if (J0 > Jtop) continue;
        const int count = truncIndex(Jtop - J0) + 1;
        const double Jfirst = std::fmax(J0, double(JstartD));
        d.resize(static_cast<std::size_t>(count));
        if (Jfirst > Jtop) continue;
        // J and the slot of M = J + M + 1 both step by one: the entries lie at a fixed stride.
        const std::size_t stride = 1 + std::size_t(look.dims.DJ) * look.dims.DOm;
        const DjmnSeries series = djmnSeries(Om, M, count);
        for (int i = 1; i <= look.nangdist; ++i) {
            djmnRecursion(series, theta[static_cast<std::size_t>(i - 1)], d.data());
            std::size_t at = look.dOff(look.iJ(float(Jfirst)), look.iOf(Om), look.iM(float(Jfirst), float(M)), i);
            for (double J = Jfirst; J <= Jtop; J += 1.0, at += stride)
                look.Dtab[at] = float(d[static_cast<std::size_t>(truncIndex(J - J0))]);
        }
    }
}

}  // namespace

Look::Look() { allocate(LargeTable::populated); }

Look::Look(const RunParams& run, int threads) : dims(dimsFor(run)) {
    if (physicsModel(run).tablesSizedByRun) {
        Jshift = jShiftFor(run);
        JlimitD = float(double(run.spectra.Jtabmax) + 1.0) + 0.1f;
    }
    allocate(largeTableFor(threads));
}

void Look::allocate(LargeTable large) {
    const ZeroedAllocator<float> a(large);
    Dtab = Table(dims.dFloats(), a);
    Amptab = Table(dims.aFloats(), a);
    Cintab = Table(dims.cFloats(), a);
    Cfintab = Table(dims.cFloats(), a);
    Poptab = Table(dims.pFloats(), a);
}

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

std::size_t Look::dOff(int j, int om, int m, int ang) const {
    const Dims& d = dims;
    assert(j >= 1 && j <= d.DJ && om >= 1 && om <= d.DOm && m >= 1 && m <= d.DM && ang >= 1 &&
           ang <= d.DAng);
    return static_cast<std::size_t>(j - 1) +
           std::size_t(d.DJ) * (static_cast<std::size_t>(om - 1) +
                                std::size_t(d.DOm) * (static_cast<std::size_t>(m - 1) +
                                                      std::size_t(d.DM) * static_cast<std::size_t>(ang - 1)));
}

std::size_t Look::aOff(int j, int m, int oi, int of, int dj) const {
    const Dims& d = dims;
    assert(j >= 1 && j <= d.AJ && m >= 1 && m <= d.AM && oi >= 1 && oi <= d.AOi && of >= 1 &&
           of <= d.AOf && dj >= 1 && dj <= kAdJ);
    return static_cast<std::size_t>(j - 1) +
           std::size_t(d.AJ) *
               (static_cast<std::size_t>(m - 1) +
                std::size_t(d.AM) * (static_cast<std::size_t>(oi - 1) +
                                     std::size_t(d.AOi) * (static_cast<std::size_t>(of - 1) +
                                                           std::size_t(d.AOf) * static_cast<std::size_t>(dj - 1))));
}

std::size_t Look::cOff(int j, int p, int f, int om) const {
    const Dims& d = dims;
    assert(j >= 1 && j <= d.CJ && p >= 1 && p <= kCp && f >= 1 && f <= kCF && om >= 1 &&
           om <= d.COm);
    return static_cast<std::size_t>(j - 1) +
           std::size_t(d.CJ) * (static_cast<std::size_t>(p - 1) +
                                kCp * (static_cast<std::size_t>(f - 1) + kCF * static_cast<std::size_t>(om - 1)));
}

std::size_t Look::pOff(int j, int p, int f) const {
    const Dims& d = dims;
    assert(j >= 1 && j <= d.PJ && p >= 1 && p <= kPp && f >= 1 && f <= d.PF);
    return static_cast<std::size_t>(j - 1) +
           std::size_t(d.PJ) * (static_cast<std::size_t>(p - 1) + kPp * static_cast<std::size_t>(f - 1));
}

void FillLook(const RunParams& run, Look& look, const CancelFlag* cancel) {
    const ReadCmn& cmn = run.cmn;
    const Spectra& sp = run.spectra;

    look.nangdist = run.nangdist;
    look.Omaxin = sp.Omaxin;
    look.Omaxfin = sp.Omaxfin;
    assert(look.nangdist <= Look::kDAng && look.nangdist <= look.dims.DAng);

    std::fill(look.Dtab.begin(), look.Dtab.end(), 0.0f);
    look.dtabZero = false;

    // Start one level below Jmin, so that the final levels Jf = Ji - 1 of the lowest initial
    // level are tabulated too; J itself never goes negative.
    float Jstart = cmn.Jmin - 1.0f;
    if (Jstart < 0.0f) Jstart = cmn.Jmin;

    look.Jshift = Look::jShiftFor(run);

    // Levels above the table limit read their small-d factors at the proxies Jtabmax - 1 ..
    // Jtabmax + 1, which must be in Dtab even when Jmin lies higher.
    float JstartD = Jstart;
    if (cmn.Jmax > 24.0f) JstartD = std::fmin(Jstart, sp.Jtabmax - 1.0f);

    const std::array<float, Look::kDAng> theta = angleGrid(look.nangdist);

    const int nOmf = tripCount(-sp.Omaxfin, sp.Omaxfin);
    const int nOmi = tripCount(-sp.Omaxin, sp.Omaxin);
    const int nFi = tripCount(cmn.Fminin, cmn.Fmaxin);
    const int nFf = tripCount(sp.Fminfin, sp.Fmaxfin);
    const int nJ = tripCount(Jstart, cmn.Jmax + 1.0f);  // to Jmax + 1

    // Small-d values d^J_{Omega,M}(theta_i) of the final-state projections.
    if (physicsModel(run).smallD == SmallD::recursionInJ) {
        const int nM = recursionMCount(sp);
        for (int m = 0; m < nM; ++m) {
            stopIfCancelled(cancel);  // the bulk of the build
            fillSmallDRecursion(run, look, JstartD, theta, m);
        }
    } else {
        float J = JstartD;
        for (int nj = tripCount(JstartD, sp.Jtabmax + 1.0f); nj > 0; --nj, J += 1.0f) {
            stopIfCancelled(cancel);  // the bulk of the build
            float Om = -sp.Omaxfin;
            for (int no = nOmf; no > 0; --no, Om += 1.0f) {
                float M = -J;
                for (int nm = tripCount(-J, J); nm > 0; --nm, M += 1.0f) {
                    for (int i = 1; i <= look.nangdist; ++i) {
                        look.Dtab[look.dOff(look.iJ(J), look.iOf(Om), look.iM(J, M), i)] =
                            djmn(J, Om, M, theta[i - 1]);
                    }
                }
            }
        }
    }

    // Amplitudes to J' = J - 1, J, J + 1 (a negative J' gives 0).
    float J = Jstart;
    for (int nj = nJ; nj > 0; --nj, J += 1.0f) {
        float M = -J;
        for (int nm = tripCount(-J, J); nm > 0; --nm, M += 1.0f) {
            float Omi = -sp.Omaxin;
            for (int noi = nOmi; noi > 0; --noi, Omi += 1.0f) {
                float Omf = -sp.Omaxfin;
                for (int nof = nOmf; nof > 0; --nof, Omf += 1.0f) {
                    float Jp = J - 1.0f;
                    for (int nd = 3; nd > 0; --nd, Jp += 1.0f) {
                        look.Amptab[look.aOff(look.iJ(J), look.iM(J, M), look.iOi(Omi),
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
                    look.Cintab[look.cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOi(Om))] =
                        Ax(sp, J, p, F, Om, State::initial, run.physics);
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
                    look.Cfintab[look.cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOf(Om))] =
                        Ax(sp, J, p, F, Om, State::final, run.physics);
                }
            }
        }
    }

    // Populations of the initial levels, up to Jmax only.
    J = Jstart;
    for (int nj = tripCount(Jstart, cmn.Jmax); nj > 0;
         --nj, J += 1.0f) {
        float p = -1.0f;
        for (int np = 2; np > 0; --np, p += 2.0f) {
            float F = cmn.Fminin;
            for (int nf = nFi; nf > 0; --nf, F += 1.0f) {
                look.Poptab[look.pOff(look.iJ(J), Look::ip(p), Look::iF(F))] =
                    static_cast<float>(Popul(sp, run.broad, J, p, F));
            }
        }
    }
}

// ---- The parallel build ---------------------------------------------------------------------
//
// FillLookFast computes every entry with the same routine and the same arguments as FillLook
// (the small-d values through djmnGrid: the same bits as djmn, its gamma values and powers
// formed once). Dtab and Amptab are split by M slot, not by J: J is their fastest index, so
// threads working on neighbouring J would store into the same cache lines all the time, while an
// M slot is a run of whole (J, Omega) groups. The small tables go by J. The loop values (J, M,
// Omega, F stepped by 1.0 from their first value, a -0 start included) are formed once, as the
// reference loops step them, and each task visits its entries in the reference order.

namespace {

// Position of an entry in the order FillLook fills the tables: the table, then the passes of
// its loops, outermost first. The first fatal stop in this order is the one FillLook raises.
using FillPos = std::array<int, 6>;

struct TaskFailure {
    bool failed = false;
    FillPos pos{};
    std::exception_ptr error;
};

enum class TaskKind { dtab, dtabRecursion, amptab, cintab, cfintab, poptab };

struct FillTask {
    TaskKind kind;
    int index;    // M slot (0-based) for Dtab and Amptab (M value of the recursion's Dtab), J pass for the others
    double cost;  // rough work estimate for the schedule only
};

// Stride of the angle index in Dtab.
std::ptrdiff_t angleStride(const Look& look) {
    return std::ptrdiff_t{look.dims.DJ} * look.dims.DOm * look.dims.DM;
}

// The loop values of every table, stepped as FillLook steps them, and the check that their
// indices are distinct and inside the tables (true for every deck the reader accepts; for
// anything else the reference build runs instead, whatever it does).
struct LoopValues {
    std::vector<float> JD, J;        // J of Dtab; J of the other tables (Poptab uses a prefix)
    std::vector<float> Omf, Omi, Fi, Ff;
    std::vector<float> MD, MA;       // M passes of each J: MD[jj * kDM + s], MA[jj * kAM + s]
    std::vector<int> nMD, nMA;       // number of M passes of each J
    int nJ = 0, nP = 0;              // passes of Amptab/Cintab/Cfintab, of Poptab

    static std::vector<float> stepped(float first, int n) {
        std::vector<float> v(static_cast<std::size_t>(n));
        float x = first;
        for (int i = 0; i < n; ++i, x += 1.0f) v[static_cast<std::size_t>(i)] = x;
        return v;
    }

    // M = -J, -J + 1, ... for each J; false when a J has more passes than slots or a pass
    // does not land in its own slot.
    static bool mPasses(const Look& look, const std::vector<float>& Js, int slots,
                        std::vector<float>& M, std::vector<int>& nM) {
        M.assign(Js.size() * static_cast<std::size_t>(slots), 0.0f);
        nM.assign(Js.size(), 0);
        for (std::size_t jj = 0; jj < Js.size(); ++jj) {
            const float J = Js[jj];
            const int n = tripCount(-J, J);
            if (n > slots) return false;
            nM[jj] = n;
            float m = -J;
            for (int s = 0; s < n; ++s, m += 1.0f) {
                if (look.iM(J, m) != s + 1) return false;
                M[jj * static_cast<std::size_t>(slots) + static_cast<std::size_t>(s)] = m;
            }
        }
        return true;
    }

    // Successive J in successive slots within 1 .. slots.
    static bool jSlots(const Look& look, const std::vector<float>& Js, int slots) {
        for (std::size_t jj = 0; jj < Js.size(); ++jj) {
            const int slot = look.iJ(Js[jj]);
            if (slot < 1 || slot > slots) return false;
            if (jj > 0 && slot != look.iJ(Js[jj - 1]) + 1) return false;
        }
        return true;
    }

    // Projections in slots 1, 2, ... of their index function.
    template <class Index>
    static bool omSlots(const std::vector<float>& Om, const Index& index) {
        for (std::size_t o = 0; o < Om.size(); ++o) {
            if (index(Om[o]) != static_cast<int>(o) + 1) return false;
        }
        return true;
    }

    static bool fSlots(const std::vector<float>& F) {
        for (float f : F) {
            if (Look::iF(f) < 1 || Look::iF(f) > Look::kCF) return false;
        }
        return true;
    }

    bool build(const RunParams& run, const Look& look, float Jstart, float JstartD) {
        const ReadCmn& cmn = run.cmn;
        const Spectra& sp = run.spectra;
        const int nJD = tripCount(JstartD, sp.Jtabmax + 1.0f);
        nJ = tripCount(Jstart, cmn.Jmax + 1.0f);
        nP = tripCount(Jstart, cmn.Jmax);
        const int nOmf = tripCount(-sp.Omaxfin, sp.Omaxfin);
        const int nOmi = tripCount(-sp.Omaxin, sp.Omaxin);
        const int nFi = tripCount(cmn.Fminin, cmn.Fmaxin);
        const int nFf = tripCount(sp.Fminfin, sp.Fmaxfin);
        const Look::Dims& d = look.dims;
        if (look.nangdist > Look::kDAng || look.nangdist > d.DAng || nJD > d.DJ || nJ > d.AJ ||
            nP > d.AJ || nP > d.PJ || nJ > d.CJ || nOmf > d.DOm || nOmf > d.AOf || nOmi > d.AOi ||
            nOmf > d.COm || nOmi > d.COm || nFi > Look::kCF || nFf > Look::kCF) {
            return false;
        }
        JD = stepped(JstartD, nJD);
        J = stepped(Jstart, std::max(nJ, nP));
        Omf = stepped(-sp.Omaxfin, nOmf);
        Omi = stepped(-sp.Omaxin, nOmi);
        Fi = stepped(cmn.Fminin, nFi);
        Ff = stepped(sp.Fminfin, nFf);
        if (!jSlots(look, JD, d.DJ) || !jSlots(look, J, d.AJ)) return false;
        if (!omSlots(Omf, [&](float om) { return look.iOf(om); }) ||
            !omSlots(Omi, [&](float om) { return look.iOi(om); }))
            return false;
        if (!fSlots(Fi) || !fSlots(Ff)) return false;
        if (!mPasses(look, JD, d.DM, MD, nMD) || !mPasses(look, J, d.AM, MA, nMA))
            return false;
        for (int jj = 0; jj < nJ; ++jj) {
            float Jp = J[static_cast<std::size_t>(jj)] - 1.0f;
            for (int nd = 1; nd <= 3; ++nd, Jp += 1.0f) {
                if (Look::idJ(J[static_cast<std::size_t>(jj)], Jp) != nd) return false;
            }
        }
        return true;
    }
};

}  // namespace

void FillLookFast(const RunParams& run, Look& look, int threads, const CancelFlag* cancel) {
    const ReadCmn& cmn = run.cmn;
    const Spectra& sp = run.spectra;

    threads = threadCount(threads);

    look.nangdist = run.nangdist;
    look.Omaxin = sp.Omaxin;
    look.Omaxfin = sp.Omaxfin;

    float Jstart = cmn.Jmin - 1.0f;
    if (Jstart < 0.0f) Jstart = cmn.Jmin;
    look.Jshift = Look::jShiftFor(run);
    float JstartD = Jstart;
    if (cmn.Jmax > 24.0f) JstartD = std::fmin(Jstart, sp.Jtabmax - 1.0f);

    LoopValues v;
    if (!v.build(run, look, Jstart, JstartD)) {
        FillLook(run, look);
        return;
    }

    const std::array<float, Look::kDAng> theta = angleGrid(look.nangdist);
    const bool recursion = physicsModel(run).smallD == SmallD::recursionInJ;
    // Exponents of the small-d powers reach 2J; the highest J of Dtab is the last.
    int maxExp = 0;
    if (!recursion && !v.JD.empty() && v.JD.back() >= 0.0f)
        maxExp = static_cast<int>(std::fmin(2.0 * v.JD.back(), double(kDjmnMaxExponent)));
    const DjmnPowers powers(theta.data(), recursion ? 0 : std::max(look.nangdist, 0), maxExp);

    const int nang = std::max(look.nangdist, 0);
    const std::size_t nOmf = v.Omf.size(), nOmi = v.Omi.size();

    // Tasks in table order; the schedule hands out the largest first.
    const Look::Dims& dims = look.dims;
    const bool clearDtab = !look.dtabZero;
    std::vector<FillTask> tasks;
    if (recursion) {
        // One recursion in J per (M, Omega, angle); the table starts at zero.
        if (clearDtab)
            parallelFor(dims.DAng, threads, [&](int ang) {
                std::fill_n(look.Dtab.data() + look.dOff(1, 1, 1, ang + 1),
                            std::size_t(dims.DJ) * dims.DOm * dims.DM, 0.0f);
            });
        const float Jtop = sp.Jtabmax + 1.0f;
        const int nM = recursionMCount(sp);
        for (int m = 0; m < nM; ++m)
            tasks.push_back({TaskKind::dtabRecursion, m,
                             static_cast<double>(nOmf) * nang * (Jtop - std::fabs(-Jtop + float(m)) + 1.0)});
    }
    for (int s = 0; s < (recursion ? 0 : dims.DM); ++s) {
        double cost = 1000.0;  // zeroing the slot
        for (std::size_t jj = 0; jj < v.JD.size(); ++jj) {
            if (v.nMD[jj] > s)
                cost += static_cast<double>(nOmf) * (v.JD[jj] + 1.0) * (20.0 + 0.5 * nang);
        }
        tasks.push_back({TaskKind::dtab, s, cost});
    }
    const int maxMA = v.nMA.empty() ? 0 : *std::max_element(v.nMA.begin(), v.nMA.begin() + v.nJ);
    for (int s = 0; s < maxMA; ++s) {
        double cost = 0.0;
        for (int jj = 0; jj < v.nJ; ++jj) {
            if (v.nMA[static_cast<std::size_t>(jj)] > s)
                cost += static_cast<double>(nOmi * nOmf) * 3.0 * 30.0;
        }
        tasks.push_back({TaskKind::amptab, s, cost});
    }
    for (int jj = 0; jj < v.nJ; ++jj) tasks.push_back({TaskKind::cintab, jj, 500.0});
    for (int jj = 0; jj < v.nJ; ++jj) tasks.push_back({TaskKind::cfintab, jj, 500.0});
    for (int jj = 0; jj < v.nP; ++jj) tasks.push_back({TaskKind::poptab, jj, 300.0});

    std::vector<int> order(tasks.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return tasks[a].cost > tasks[b].cost; });
    std::vector<TaskFailure> failures(tasks.size());

    const auto runTask = [&](int k) {
        const FillTask& task = tasks[static_cast<std::size_t>(k)];
        FillPos pos{};
        try {
            switch (task.kind) {
                case TaskKind::dtab: {
                    // The whole M slot at every angle: its (J, Omega) groups are contiguous.
                    const int s = task.index;
                    float* D = look.Dtab.data();
                    if (clearDtab)
                        for (int ang = 1; ang <= dims.DAng; ++ang)
                            std::fill_n(D + look.dOff(1, 1, s + 1, ang), dims.DJ * dims.DOm, 0.0f);
                    if (nang == 0) break;
                    for (std::size_t jj = 0; jj < v.JD.size(); ++jj) {
                        if (v.nMD[jj] <= s) continue;
                        const float J = v.JD[jj];
                        const float M = v.MD[jj * std::size_t(dims.DM) + static_cast<std::size_t>(s)];
                        for (std::size_t o = 0; o < nOmf; ++o) {
                            const float Om = v.Omf[o];
                            pos = {0, static_cast<int>(jj), static_cast<int>(o), s, 0, 0};
                            djmnGrid(J, Om, M, powers,
                                     D + look.dOff(look.iJ(J), look.iOf(Om), look.iM(J, M), 1),
                                     angleStride(look));
                        }
                    }
                    break;
                }
                case TaskKind::dtabRecursion:
                    pos = {0, task.index, 0, 0, 0, 0};
                    fillSmallDRecursion(run, look, JstartD, theta, task.index);
                    break;
                case TaskKind::amptab: {
                    const int s = task.index;
                    for (int jj = 0; jj < v.nJ; ++jj) {
                        const std::size_t j = static_cast<std::size_t>(jj);
                        if (v.nMA[j] <= s) continue;
                        const float J = v.J[j];
                        const float M = v.MA[j * std::size_t(dims.AM) + static_cast<std::size_t>(s)];
                        for (std::size_t oi = 0; oi < nOmi; ++oi) {
                            const float Omi = v.Omi[oi];
                            for (std::size_t of = 0; of < nOmf; ++of) {
                                const float Omf = v.Omf[of];
                                float Jp = J - 1.0f;
                                for (int nd = 0; nd < 3; ++nd, Jp += 1.0f) {
                                    pos = {1, jj, s, static_cast<int>(oi), static_cast<int>(of),
                                           nd};
                                    look.Amptab[look.aOff(look.iJ(J), look.iM(J, M),
                                                           look.iOi(Omi), look.iOf(Omf),
                                                           Look::idJ(J, Jp))] =
                                        AmpLin(J, M, Omi, Omf, Jp);
                                }
                            }
                        }
                    }
                    break;
                }
                case TaskKind::cintab:
                case TaskKind::cfintab: {
                    const bool initial = task.kind == TaskKind::cintab;
                    const std::vector<float>& Fs = initial ? v.Fi : v.Ff;
                    const std::vector<float>& Oms = initial ? v.Omi : v.Omf;
                    Look::Table& table = initial ? look.Cintab : look.Cfintab;
                    const int jj = task.index;
                    const float J = v.J[static_cast<std::size_t>(jj)];
                    float p = -1.0f;
                    for (int np = 0; np < 2; ++np, p += 2.0f) {
                        for (std::size_t nf = 0; nf < Fs.size(); ++nf) {
                            const float F = Fs[nf];
                            for (std::size_t no = 0; no < Oms.size(); ++no) {
                                const float Om = Oms[no];
                                pos = {initial ? 2 : 3, jj, np, static_cast<int>(nf),
                                       static_cast<int>(no), 0};
                                const int om = initial ? look.iOi(Om) : look.iOf(Om);
                                table[look.cOff(look.iJ(J), Look::ip(p), Look::iF(F), om)] =
                                    Ax(sp, J, p, F, Om, initial ? State::initial : State::final, run.physics);
                            }
                        }
                    }
                    break;
                }
                case TaskKind::poptab: {
                    const int jj = task.index;
                    const float J = v.J[static_cast<std::size_t>(jj)];
                    float p = -1.0f;
                    for (int np = 0; np < 2; ++np, p += 2.0f) {
                        for (std::size_t nf = 0; nf < v.Fi.size(); ++nf) {
                            const float F = v.Fi[nf];
                            pos = {4, jj, np, static_cast<int>(nf), 0, 0};
                            look.Poptab[look.pOff(look.iJ(J), Look::ip(p), Look::iF(F))] =
                                static_cast<float>(Popul(sp, run.broad, J, p, F));
                        }
                    }
                    break;
                }
            }
        } catch (...) {
            failures[static_cast<std::size_t>(k)] = {true, pos, std::current_exception()};
        }
    };
    look.dtabZero = false;
    runTasks(order, threads, runTask, cancel);
    stopIfCancelled(cancel);

    const TaskFailure* first = nullptr;
    for (const TaskFailure& f : failures) {
        if (f.failed && (first == nullptr || f.pos < first->pos)) first = &f;
    }
    if (first != nullptr) std::rethrow_exception(first->error);
}

float XD(const Look& look, float J, float Omega, float M, float theta) {
    if (J > look.JlimitD) throw FatalStop({" stopped in function XD, Ji>26"});
    if (std::fabs(M) > J || std::fabs(Omega) > J) return 0.0f;
    return look.Dtab[look.dOff(look.iJ(J), look.iOf(Omega), look.iM(J, M), look.ith(theta))];
}

float XAmp(const Look& look, float J, float M, float Omegai, float Omegaf, float Jp) {
    return look.Amptab[look.aOff(look.iJ(J), look.iM(J, M), look.iOi(Omegai), look.iOf(Omegaf),
                                  Look::idJ(J, Jp))];
}

float XCin(const Look& look, float J, float p, float F, float Omega) {
    return look.Cintab[look.cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOi(Omega))];
}

float XCfin(const Look& look, float J, float p, float F, float Omega) {
    return look.Cfintab[look.cOff(look.iJ(J), Look::ip(p), Look::iF(F), look.iOf(Omega))];
}

float XPop(const Look& look, float J, float p, float F) {
    return look.Poptab[look.pOff(look.iJ(J), Look::ip(p), Look::iF(F))];
}

}  // namespace velmorin
