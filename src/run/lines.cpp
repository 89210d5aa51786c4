// Levels, populations, partition functions and the line list.
//
// A line's strength is the sphere average of the run's own sum: for the initial level (J'', p,
// F'') and the final level (J', -p, F'') the amplitudes B_M = sum over Omega'', Omega' of
// Cin Cfin Amp, with the basis coefficients of Ax and the direction cosines of AmpLin (the
// values the tables hold), and S = 3 sum over M of B_M^2. The factor 3 is the isotropic average
// of the squared direction cosine, so S sums over J' to 2J'' + 1 for each projection change
// (Omega' - Omega'' = -1, 0, +1) the two states offer: J + 1 and J for the R and P lines of a
// 1Sigma-1Sigma band. The spectrum's sphere average is sum over lines of population x S / 3 x
// the unit-area line shape: the small-d functions of different J' are orthogonal over the
// sphere and the final basis coefficients over lambda, so the interference of the coherent sum
// only moves intensity between angles.
#include "run/lines.h"

#include <algorithm>
#include <cmath>

#include "angmom/amplin.h"
#include "levels/basis.h"
#include "levels/energy.h"
#include "levels/popul.h"
#include "records/grid.h"
#include "records/parities.h"

namespace velmorin {

namespace {

// hc / kB in cm K, as the populations take it.
constexpr double kHcOverK = 1.9865286e-16 / 1.38066e-16;

bool halfIntegral(float J) { return J != std::trunc(J); }

float omegaMax(const RunParams& run, State s) {
    return s == State::initial ? run.spectra.Omaxin : run.spectra.Omaxfin;
}

float lambdaOf(const RunParams& run, State s) { return s == State::initial ? run.spectra.Lamin : run.spectra.Lamfin; }

int kindOf(const RunParams& run, State s) { return s == State::initial ? run.spectra.instate : run.spectra.finstate; }

// The basis coefficients of a level on Omega = -Omega_max .. Omega_max, as the tables hold them.
std::vector<float> coefficients(const RunParams& run, float J, float p, float F, State s) {
    const float Om0 = -omegaMax(run, s);
    const int n = tripCount(Om0, -Om0);
    std::vector<float> c(static_cast<std::size_t>(n));
    float Om = Om0;
    for (int i = 0; i < n; ++i, Om += 1.0f) c[static_cast<std::size_t>(i)] = Ax(run.spectra, J, p, F, Om, s, run.physics);
    return c;
}

bool exists(const std::vector<float>& c) {
    return std::any_of(c.begin(), c.end(), [](float x) { return x != 0.0f; });
}

// The weight of Popul alone: its Boltzmann factor is 1 to double rounding at this temperature.
float nuclearWeight(const RunParams& run, float J, float p, float F) {
    Broad hot = run.broad;
    hot.Temperature = 1.0e30f;
    return static_cast<float>(Popul(run.spectra, hot, J, p, F));
}

// N where Lambda is 0: J for a singlet, J -+ 1/2 for the two doublet components, J - 1, J,
// J + 1 for the three triplet components (the one level of J = 0 has N = 1).
bool rotationN(const RunParams& run, State s, float J, float F, float& N) {
    if (lambdaOf(run, s) != 0.0f) return false;
    switch (kindOf(run, s)) {
        case 1: N = J; return true;
        case 3: N = F == 1.0f ? J - 0.5f : J + 0.5f; return true;
        case 4: N = J == 0.0f ? 1.0f : F == 1.0f ? J - 1.0f : F == 2.0f ? J : J + 1.0f; return true;
        default: return false;
    }
}

Level makeLevel(const RunParams& run, State s, float J, float p, float F, const std::vector<float>& c) {
    Level l;
    l.state = s;
    l.J = J;
    l.p = p;
    l.F = F;
    const double shift = halfIntegral(J) ? 0.5 : 0.0;
    l.ef = p == float(std::pow(-1.0, double(J) - shift)) ? 'e' : 'f';
    l.hasN = rotationN(run, s, J, F, l.N);
    // |Omega| with the largest weight, the pair +-Omega together; a tie keeps the smaller.
    const float Om0 = -omegaMax(run, s);
    const int n = static_cast<int>(c.size());
    double best = -1.0;
    for (int i = 0; i < n; ++i) {
        const float Om = Om0 + float(i);
        if (Om < 0.0f) continue;
        double w = double(c[static_cast<std::size_t>(i)]) * c[static_cast<std::size_t>(i)];
        const int mirror = n - 1 - i;
        if (mirror != i) w += double(c[static_cast<std::size_t>(mirror)]) * c[static_cast<std::size_t>(mirror)];
        if (w > best) {
            best = w;
            l.Omega = Om;
        }
    }
    l.term = Energy(run.spectra, J, p, F, s);
    if (s == State::initial) {
        l.weight = nuclearWeight(run, J, p, F);
        l.population = static_cast<float>(Popul(run.spectra, run.broad, J, p, F));
    }
    return l;
}

// The initial levels of the run's loops for one J: the parity labels as the driver takes them.
std::vector<float> initialParities(const RunParams& run, float J) {
    float p = 0.0f;
    int n = 0;
    Parities(run.spectra, J, p, n);
    if (n == 1) return {p};
    return {1.0f, -1.0f};
}

// <J m 2 0 | J m>, the alignment of projection m along the axis; 0 for J below 1.
double alignment(double J, double m) {
    if (J < 1.0) return 0.0;
    const double x = J * (J + 1.0);
    return (3.0 * m * m - x) / std::sqrt(x * (2.0 * J - 1.0) * (2.0 * J + 3.0));
}

char branchLetter(int dJ) { return dJ < 0 ? 'P' : dJ == 0 ? 'Q' : 'R'; }

std::string number(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", x);
    return buf;
}

void assign(const RunParams& run, Line& l) {
    const int dJ = static_cast<int>(std::lround(double(l.up.J) - double(l.lo.J)));
    l.branch = branchLetter(dJ);
    l.sub_branch = std::string(1, l.branch);
    if (run.cmn.Sin != 0.0f) {
        l.sub_branch += std::to_string(static_cast<int>(l.up.F));
        if (l.up.F != l.lo.F) l.sub_branch += std::to_string(static_cast<int>(l.lo.F));
    }
    if (l.lo.hasN && l.up.hasN && run.cmn.Sin != 0.0f) {
        static const char kLetters[] = "NOPQRST";
        const int dN = static_cast<int>(std::lround(double(l.up.N) - double(l.lo.N)));
        if (dN >= -3 && dN <= 3) l.N_branch = kLetters[dN + 3] + l.sub_branch;
    }
    l.label = l.sub_branch + "(" + number(l.lo.J) + ")";
}

}  // namespace

std::vector<Level> stateLevels(const RunParams& run, State s) {
    const ReadCmn& c = run.cmn;
    const Spectra& sp = run.spectra;
    std::vector<Level> out;
    const bool initial = s == State::initial;
    float J0 = c.Jmin, J1 = c.Jmax;
    if (!initial) {
        const float lowest = sp.instate == 3 ? 0.5f : 0.0f;
        J0 = std::max(c.Jmin - 1.0f, lowest);
        J1 = c.Jmax + 1.0f;
    }
    const float F0 = initial ? c.Fminin : sp.Fminfin, F1 = initial ? c.Fmaxin : sp.Fmaxfin;
    float J = J0;
    for (int nj = tripCount(J0, J1); nj > 0; --nj, J += 1.0f) {
        for (float p : {1.0f, -1.0f}) {
            float F = F0;
            for (int nf = tripCount(F0, F1); nf > 0; --nf, F += 1.0f) {
                const std::vector<float> co = coefficients(run, J, p, F, s);
                if (!exists(co)) continue;
                Level l = makeLevel(run, s, J, p, F, co);
                if (initial && l.weight == 0.0f) continue;
                out.push_back(l);
            }
        }
    }
    return out;
}

LineList computeLines(const RunParams& run, const CancelFlag* cancel) {
    const ReadCmn& c = run.cmn;
    const Spectra& sp = run.spectra;
    LineList list;
    list.run = run;

    const int nOi = tripCount(-sp.Omaxin, sp.Omaxin), nOf = tripCount(-sp.Omaxfin, sp.Omaxfin);
    std::vector<float> amp;
    float Ji = c.Jmin;
    for (int nj = tripCount(c.Jmin, c.Jmax); nj > 0; --nj, Ji += 1.0f) {
        stopIfCancelled(cancel);
        const int nM = tripCount(-Ji, Ji);
        // The initial levels of this J that exist and carry nuclear-spin weight.
        struct Lower {
            Level level;
            std::vector<float> c;
        };
        std::vector<Lower> lower;
        for (float p : initialParities(run, Ji)) {
            float F = c.Fminin;
            for (int nf = tripCount(c.Fminin, c.Fmaxin); nf > 0; --nf, F += 1.0f) {
                std::vector<float> co = coefficients(run, Ji, p, F, State::initial);
                if (!exists(co)) continue;
                Level l = makeLevel(run, State::initial, Ji, p, F, co);
                if (l.weight == 0.0f) continue;
                list.Qrun += (2.0 * double(Ji) + 1.0) * double(l.population);
                lower.push_back({l, std::move(co)});
            }
        }
        // Final levels J' = J - 1 (when it exists) .. J + 1; the amplitudes of each J'.
        const float Jlo = Ji - 1.0f >= 0.0f ? Ji - 1.0f : Ji;
        struct Upper {
            float Jf;
            std::vector<float> amp;  // (M, Omega'', Omega')
        };
        std::vector<Upper> uppers;
        float Jf = Jlo;
        for (int nu = tripCount(Jlo, Ji + 1.0f); nu > 0; --nu, Jf += 1.0f) {
            Upper u{Jf, std::vector<float>(static_cast<std::size_t>(nM * nOi * nOf))};
            float M = -Ji;
            std::size_t k = 0;
            for (int m = 0; m < nM; ++m, M += 1.0f) {
                float Omi = -sp.Omaxin;
                for (int a = 0; a < nOi; ++a, Omi += 1.0f) {
                    float Omf = -sp.Omaxfin;
                    for (int b = 0; b < nOf; ++b, Omf += 1.0f) u.amp[k++] = AmpLin(Ji, M, Omi, Omf, Jf);
                }
            }
            uppers.push_back(std::move(u));
        }
        for (const Lower& lo : lower) {
            const float pf = -lo.level.p;
            for (const Upper& u : uppers) {
                float Ff = sp.Fminfin;
                for (int nf = tripCount(sp.Fminfin, sp.Fmaxfin); nf > 0; --nf, Ff += 1.0f) {
                    const std::vector<float> cf = coefficients(run, u.Jf, pf, Ff, State::final);
                    if (!exists(cf)) continue;
                    // Projection weights of the final level and its alignment along the axis.
                    double norm = 0.0, align = 0.0;
                    float lam = -sp.Omaxfin;
                    for (int b = 0; b < nOf; ++b, lam += 1.0f) {
                        const double w = double(cf[static_cast<std::size_t>(b)]) * cf[static_cast<std::size_t>(b)];
                        norm += w;
                        align += w * alignment(u.Jf, lam);
                    }
                    double S = 0.0, SM = 0.0;
                    float M = -Ji;
                    std::size_t k = 0;
                    for (int m = 0; m < nM; ++m, M += 1.0f) {
                        double B = 0.0;
                        for (int a = 0; a < nOi; ++a) {
                            const double ci = lo.c[static_cast<std::size_t>(a)];
                            for (int b = 0; b < nOf; ++b, ++k)
                                B += ci * double(cf[static_cast<std::size_t>(b)]) * double(u.amp[k]);
                        }
                        S += B * B;
                        SM += B * B * alignment(u.Jf, M);
                    }
                    S *= 3.0;
                    if (!(S > 1.0e-12 * (2.0 * double(Ji) + 1.0))) continue;
                    Line l;
                    l.lo = lo.level;
                    l.up = makeLevel(run, State::final, u.Jf, pf, Ff, cf);
                    assign(run, l);
                    l.wavenumber = TransNu(sp, Ji, lo.level.p, lo.level.F, u.Jf, pf, Ff);
                    l.strength = S;
                    l.population = lo.level.population;
                    l.intensity = l.population * l.strength;
                    l.beta = norm > 0.0 ? 5.0 * (3.0 * SM / S) * align / norm : 0.0;
                    list.lines.push_back(std::move(l));
                }
            }
        }
    }
    return list;
}

PartitionFunction partitionFunction(const RunParams& run) {
    PartitionFunction q;
    for (const Level& l : stateLevels(run, State::initial)) q.Qrun += (2.0 * double(l.J) + 1.0) * double(l.population);
    // Every level of the state: its own spin components, every J from the lowest, until the
    // levels lie so high that they add nothing and rise with J.
    const int kind = run.spectra.instate;
    const float Fmax = kind == 3 ? 2.0f : kind == 4 ? 3.0f : 1.0f;
    const double kT = double(run.broad.Temperature) / kHcOverK;  // cm-1
    float J = kind == 3 ? 0.5f : 0.0f;
    double previous = -HUGE_VAL;
    for (int n = 0; n < 100000; ++n, J += 1.0f) {
        double lowestTerm = HUGE_VAL;
        for (float p : {1.0f, -1.0f}) {
            for (float F = 1.0f; F <= Fmax; F += 1.0f) {
                if (!exists(coefficients(run, J, p, F, State::initial))) continue;
                lowestTerm = std::min(lowestTerm, double(Energy(run.spectra, J, p, F, State::initial)));
                q.Qstate += (2.0 * double(J) + 1.0) * static_cast<float>(Popul(run.spectra, run.broad, J, p, F));
            }
        }
        if (lowestTerm != HUGE_VAL && lowestTerm > previous && lowestTerm / kT > 50.0) break;
        if (lowestTerm != HUGE_VAL) previous = lowestTerm;
    }
    return q;
}

std::string stateSymbol(const RunParams& run, State s) {
    const bool initial = s == State::initial;
    const float S = initial ? run.cmn.Sin : run.cmn.Sfin;
    const float L = lambdaOf(run, s);
    const float Pe = initial ? run.spectra.Pein : run.spectra.Pefin;
    static const char* const kNames[] = {"Sigma", "Pi", "Delta", "Phi"};
    const int li = static_cast<int>(L);
    std::string out = std::to_string(static_cast<int>(std::lround(2.0 * S + 1.0)));
    out += li >= 0 && li <= 3 ? kNames[li] : "Lambda";
    if (li == 0) out += Pe < 0.0f ? "-" : "+";
    return out;
}

}  // namespace velmorin
