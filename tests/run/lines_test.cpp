// The line list against angular-momentum theory: the closed Hoenl-London factors of every
// singlet pairing, the sum rule of every lower level, the anisotropy of isolated lines, the
// levels without nuclear-spin weight.
#include <gtest/gtest.h>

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
