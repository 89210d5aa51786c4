// The line list against angular-momentum theory: the closed Hoenl-London factors of every
// singlet pairing, the sum rule of every lower level, the anisotropy of isolated lines, the
// levels without nuclear-spin weight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "deck_fixture.h"
#include "run/lines.h"
#include "run/readinfo.h"

using namespace velmorin;
using velmorin_test::Deck;
using velmorin_test::textLines;

namespace {

RunParams runOf(const Deck& d, Physics physics = Physics::textbook) {
    return checkedDeck(textLines(d.text()), "lines_test.dat", physics);
}

// Closed Hoenl-London factors of a singlet band Lambda'' -> Lambda' from J'' by dJ = J' - J''
// (Herzberg's forms; the perpendicular ones times 4 where a Sigma state takes part, else 2, the
// normalisation of the line list: 2J'' + 1 per lower level, per Lambda-doubling component a
// Sigma level reaches).
double closedHL(int Lo, int Lu, double J, int dJ) {
    const double L = Lo;
    if (Lo == Lu) {
        if (dJ == 1) return (J + 1 + L) * (J + 1 - L) / (J + 1);
        if (dJ == 0) return J > 0 ? (2 * J + 1) * L * L / (J * (J + 1)) : 0.0;
        return (J + L) * (J - L) / J;
    }
    const double k = (Lo == 0 || Lu == 0) ? 4.0 : 2.0;
    double h = 0;
    if (Lu == Lo + 1) {
        if (dJ == 1) h = (J + 2 + L) * (J + 1 + L) / (4 * (J + 1));
        if (dJ == 0) h = (J + 1 + L) * (J - L) * (2 * J + 1) / (4 * J * (J + 1));
        if (dJ == -1) h = (J - 1 - L) * (J - L) / (4 * J);
    } else {
        if (dJ == 1) h = (J + 1 - L) * (J + 2 - L) / (4 * (J + 1));
        if (dJ == 0) h = (J + L) * (J + 1 - L) * (2 * J + 1) / (4 * J * (J + 1));
        if (dJ == -1) h = (J - 1 + L) * (J + L) / (4 * J);
    }
    return k * h;
}

TEST(LineList, ClosedHoenlLondonFactorsOfEverySingletPairing) {
    const int pairs[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
    for (const auto& pr : pairs) {
        Deck d;
        d.Lamin = pr[0];
        d.Lamfin = pr[1];
        d.Jmin = pr[0];
        d.Jmax = 9;
        SCOPED_TRACE("Lambda " + std::to_string(pr[0]) + " -> " + std::to_string(pr[1]));
        const LineList list = computeLines(runOf(d));
        // Every lower level (J'', p'') has its three branches as the closed forms give them.
        std::map<std::tuple<float, float, int>, double> got;
        for (const Line& l : list.lines) {
            const int dJ = int(std::lround(l.up.J - l.lo.J));
            got[{l.lo.J, l.lo.p, dJ}] = l.strength;
            EXPECT_EQ(l.branch, "PQR"[dJ + 1]);
        }
        int expected = 0;
        for (double J = pr[0]; J <= 9; J += 1)
            for (int dJ = -1; dJ <= 1; ++dJ) {
                if (J + dJ < pr[1]) continue;  // no such upper level
                const double h = closedHL(pr[0], pr[1], J, dJ);
                if (h < 1e-9) continue;
                // A Sigma level reaches one Lambda component of the upper level per branch;
                // a level with Lambda > 0 each one of its own parity: the sum over the lower
                // parities is the closed form for each of them.
                double sum = 0;
                int n = 0;
                for (float p : {1.0f, -1.0f}) {
                    auto it = got.find({float(J), p, dJ});
                    if (it == got.end()) continue;
                    sum += it->second;
                    ++n;
                }
                ASSERT_GT(n, 0) << "J'' " << J << " dJ " << dJ;
                expected += n;
                EXPECT_NEAR(sum / n, h, 2e-6 * (2 * J + 1)) << "J'' " << J << " dJ " << dJ;
            }
        EXPECT_EQ(int(list.lines.size()), expected);
    }
}

// Racah's closed form of the 6j symbol {a b c; d e f}.
double sixJ(double a, double b, double c, double d, double e, double f) {
    auto fact = [](double n) { return std::tgamma(n + 1.0); };
    auto tri = [&](double x, double y, double z) {
        if (x + y < z || x + z < y || y + z < x) return -1.0;
        return std::sqrt(fact(x + y - z) * fact(x - y + z) * fact(-x + y + z) / fact(x + y + z + 1));
    };
    const double t1 = tri(a, b, c), t2 = tri(a, e, f), t3 = tri(d, b, f), t4 = tri(d, e, c);
    if (t1 < 0 || t2 < 0 || t3 < 0 || t4 < 0) return 0.0;
    const double lo = std::max({a + b + c, a + e + f, d + b + f, d + e + c});
    const double hi = std::min({a + b + d + e, b + c + e + f, c + a + f + d});
    double sum = 0;
    for (double t = lo; t <= hi + 1e-9; t += 1) {
        const double den = fact(t - a - b - c) * fact(t - a - e - f) * fact(t - d - b - f) * fact(t - d - e - c) *
                           fact(a + b + d + e - t) * fact(b + c + e + f - t) * fact(c + a + f + d - t);
        sum += (std::fmod(t, 2.0) == 0 ? 1.0 : -1.0) * fact(t + 1) / den;
    }
    return t1 * t2 * t3 * t4 * sum;
}

// Doublet and triplet Sigma pairs in pure Hund's case (b) (no spin-rotation, no spin-spin
// constant): S = (2J' + 1)(2J'' + 1) {N' J' S; J'' N'' 1}^2 x S_N, S_N = N'' + 1 and N'' for
// N' = N'' + 1 and N'' - 1, the spin-free factors of a Sigma-Sigma band; satellites included.
// A doublet Pi pair near case (a) (A/B of several thousand): the parallel factors with
// Lambda replaced by Omega, 1/2 for F1 and 3/2 for F2, satellites vanishing.
TEST(LineList, ClosedFactorsOfDoubletAndTripletPairs) {
    for (double S : {0.5, 1.0}) {
        SCOPED_TRACE("case (b), S = " + std::to_string(S));
        Deck d;
        d.Sin = d.Sfin = S;
        d.ifin = d.iffin = S == 0.5 ? 2 : 3;
        d.Jmin = S == 0.5 ? 0.5 : 0;
        d.Jmax = S == 0.5 ? 7.5 : 7;
        const LineList list = computeLines(runOf(d));
        int satellites = 0;
        for (const Line& l : list.lines) {
            ASSERT_TRUE(l.lo.hasN && l.up.hasN);
            const double N = l.lo.N, Np = l.up.N, J = l.lo.J, Jp = l.up.J;
            const double SN = Np == N + 1 ? N + 1 : Np == N - 1 ? N : 0.0;
            const double w = sixJ(Np, Jp, S, J, N, 1);
            EXPECT_NEAR(l.strength, (2 * Jp + 1) * (2 * J + 1) * w * w * SN, 2e-6 * (2 * J + 1)) << l.label;
            satellites += l.up.F != l.lo.F;
            EXPECT_EQ(l.N_branch.substr(0, 1), std::string(1, "NOPQRST"[int(Np - N) + 3]));
        }
        EXPECT_GT(satellites, 0);
    }
    Deck d;
    d.Sin = d.Sfin = 0.5;
    d.Lamin = d.Lamfin = 1;
    d.SOAin = d.SOAfin = 1.0e4;
    d.ifin = d.iffin = 2;
    d.Jmin = 1.5;
    d.Jmax = 8.5;
    const LineList pi = computeLines(runOf(d));
    ASSERT_GT(pi.lines.size(), 40u);
    for (const Line& l : pi.lines) {
        const double J = l.lo.J, Om = l.lo.F == 1.0f ? 0.5 : 1.5;
        const int dJ = int(std::lround(l.up.J - l.lo.J));
        const double closed = l.up.F != l.lo.F ? 0.0
                              : dJ == 1        ? (J + 1 + Om) * (J + 1 - Om) / (J + 1)
                              : dJ == 0        ? (2 * J + 1) * Om * Om / (J * (J + 1))
                                               : (J + Om) * (J - Om) / J;
        EXPECT_NEAR(l.strength, closed, 1e-5 * (2 * J + 1)) << l.label;
    }
}

// Sum over J', F' of the strengths of one lower level: 2J'' + 1, twice that for a Sigma level
// that reaches both Lambda-doubling components of a Pi state.
TEST(LineList, SumRulesOfEveryLowerLevel) {
    struct Case {
        const char* name;
        double S, Lo, Lu;
        int ifin, iffin;
        double A_lo, A_up, gam_lo, gam_up, lam_lo, lam_up, Jmin, Jmax, perLevel;
    };
    const Case cases[] = {
        {"1Sigma-1Sigma", 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 8, 1},
        {"1Sigma-1Pi", 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 8, 2},
        {"1Pi-1Delta", 0, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 3, 8, 1},
        {"2Sigma-2Sigma", 0.5, 0, 0, 2, 2, 0, 0, 0.3, 0.2, 0, 0, 1.5, 8.5, 1},
        {"2Pi-2Pi", 0.5, 1, 1, 2, 2, 60, 15, 0, 0, 0, 0, 2.5, 9.5, 1},
        {"2Pi-2Sigma", 0.5, 1, 0, 2, 2, 60, 0, 0, 0.1, 0, 0, 2.5, 9.5, 1},
        {"2Delta-2Pi", 0.5, 2, 1, 2, 2, -40, 20, 0, 0, 0, 0, 3.5, 9.5, 1},
        {"3Sigma-3Sigma", 1, 0, 0, 3, 3, 0, 0, 0.1, 0.05, 1.0, 0.5, 2, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck d;
        d.Sin = d.Sfin = c.S;
        d.Lamin = c.Lo;
        d.Lamfin = c.Lu;
        d.ifin = c.ifin;
        d.iffin = c.iffin;
        d.SOAin = c.A_lo;
        d.SOAfin = c.A_up;
        d.gamin = c.gam_lo;
        d.gamfin = c.gam_up;
        d.llamin = c.lam_lo;
        d.llamfin = c.lam_up;
        d.Jmin = c.Jmin;
        d.Jmax = c.Jmax;
        for (Physics ph : {Physics::textbook, Physics::faithful}) {
            const LineList list = computeLines(runOf(d, ph));
            std::map<std::tuple<float, float, float>, double> sum;
            for (const Line& l : list.lines) sum[{l.lo.J, l.lo.p, l.lo.F}] += l.strength;
            ASSERT_FALSE(sum.empty());
            for (const auto& [level, s] : sum) {
                const double J = std::get<0>(level);
                EXPECT_NEAR(s, c.perLevel * (2 * J + 1), 3e-6 * (2 * J + 1)) << "J'' " << J;
            }
        }
    }
}

// An isolated line of a 1Sigma-1Sigma band: beta (J + 2)/(2J + 1) for R(J), (J - 1)/(2J + 1) for
// P(J); the wavenumber is F'(J') - F''(J'') + Te; the intensity population x strength.
TEST(LineList, SigmaSigmaLinesTheirBetaPositionAndIntensity) {
    Deck d;
    d.Jmax = 12;
    d.Din = 1e-5;
    d.Dfin = 2e-5;
    const RunParams run = runOf(d);
    const LineList list = computeLines(run);
    ASSERT_EQ(list.lines.size(), 25u);  // R(0) .. R(12), P(1) .. P(12)
    double Q = 0;
    for (const Line& l : list.lines) {
        const double J = l.lo.J, Jp = l.up.J;
        const double beta = l.branch == 'R' ? (J + 2) / (2 * J + 1) : (J - 1) / (2 * J + 1);
        EXPECT_NEAR(l.beta, beta, 1e-6) << l.label;
        const double Flo = J * (J + 1) * (1.9 - 1e-5 * J * (J + 1)), Fup = Jp * (Jp + 1) * (1.7 - 2e-5 * Jp * (Jp + 1));
        EXPECT_NEAR(l.wavenumber, 50000 + Fup - Flo, 2e-3) << l.label;
        EXPECT_NEAR(l.population, std::exp(-(1.9865286 / 1.38066) * Flo / 300.0), 2e-6) << l.label;
        EXPECT_DOUBLE_EQ(l.intensity, l.population * l.strength);
        EXPECT_EQ(l.label, std::string(1, l.branch) + "(" + std::to_string(int(J)) + ")");
        EXPECT_EQ(l.sub_branch, std::string(1, l.branch));
        EXPECT_TRUE(l.N_branch.empty());
        if (l.branch == 'R') Q += (2 * J + 1) * l.population;
    }
    EXPECT_NEAR(list.Qrun, Q, 1e-9 * Q);
}

// Odd-N statistics: the even-N initial levels carry no nuclear-spin weight and are absent from
// the levels and the line list; the partition function over the state is then about half.
TEST(LineList, LevelsWithoutNuclearWeightAreAbsent) {
    Deck d;
    d.Sin = d.Sfin = 1;
    d.ifin = d.iffin = 3;
    d.llamin = 2.0;  // between 1.9 and 2.05: odd N only
    d.llamfin = 0.5;
    d.Jmax = 8;
    const RunParams run = runOf(d);
    const LineList list = computeLines(run);
    ASSERT_FALSE(list.lines.empty());
    for (const Line& l : list.lines) {
        ASSERT_TRUE(l.lo.hasN);
        EXPECT_EQ(int(l.lo.N) % 2, 1) << l.label;
        EXPECT_GT(l.population, 0.0);
    }
    const std::vector<Level> levels = stateLevels(run, State::initial);
    for (const Level& l : levels) EXPECT_EQ(int(l.N) % 2, 1);
    EXPECT_FALSE(levels.empty());
}

// Q_state of a rigid singlet rotor at high temperature: kT/hcB + 1/3 (+ B/15kT ...).
TEST(LineList, PartitionFunctionOfARigidRotor) {
    Deck d;
    d.Bin = 1.0;
    d.Jmax = 10;
    for (double T : {300.0, 1000.0, 3000.0}) {
        d.Temperature = T;
        const PartitionFunction q = partitionFunction(runOf(d));
        const double x = T / (1.9865286 / 1.38066);  // kT / hcB, the populations' constants
        EXPECT_NEAR(q.Qstate, x + 1.0 / 3 + 1 / (15 * x), 1e-4 * x) << T;
        EXPECT_LT(q.Qrun, q.Qstate);
    }
}

TEST(LineList, StateSymbols) {
    Deck d;
    d.Lamfin = 1;
    const RunParams run = runOf(d);
    EXPECT_EQ(stateSymbol(run, State::initial), "1Sigma+");
    EXPECT_EQ(stateSymbol(run, State::final), "1Pi");
    d.Sin = d.Sfin = 1;
    d.Lamfin = 0;
    d.Pein = d.Pefin = -1;
    EXPECT_EQ(stateSymbol(runOf(d), State::final), "3Sigma-");
}

}  // namespace
