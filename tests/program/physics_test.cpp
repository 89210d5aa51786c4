// Physical anchors of whole runs: the prompt-dissociation limit of beta, line positions from
// the term values, the spectrum-only mode.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;

namespace {

// A Lorentzian far wider than the rotational structure excites every final level with nearly
// the same factor: the fragments then follow the transition dipole, cos^2 for a parallel
// band (beta = 2) and sin^2 for a perpendicular one (beta = -1).
struct Limit {
    const char* name;
    std::function<void(Deck&)> edit;
    double beta;
};

TEST(Physics, WideLinesGiveThePromptDissociationLimit) {
    const Limit cases[] = {
        {"singlet Sigma to singlet Sigma", [](Deck&) {}, 2.0},
        {"singlet Sigma to singlet Pi", [](Deck& d) { d.Lamfin = 1; }, -1.0},
        {"singlet Pi to singlet Sigma", [](Deck& d) { d.Lamin = 1; d.Jmin = 1; }, -1.0},
        {"singlet Pi to singlet Delta", [](Deck& d) { d.Lamin = 1; d.Lamfin = 2; d.Jmin = 1; }, -1.0},
        {"doublet Pi to doublet Pi",
         [](Deck& d) {
             d.Sin = d.Sfin = 0.5; d.Lamin = d.Lamfin = 1; d.Jmin = 0.5; d.Jmax = 15.5; d.SOAin = 123; d.SOAfin = 30;
             d.ifin = 3; d.iffin = 3;
         }, 2.0},
        {"doublet Sigma to doublet Pi",
         [](Deck& d) { d.Sin = d.Sfin = 0.5; d.Lamfin = 1; d.Jmin = 0.5; d.Jmax = 15.5; d.SOAfin = 40; d.ifin = 3; d.iffin = 3; },
         -1.0},
        {"triplet Sigma to triplet Sigma",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.Pein = d.Pefin = -1; d.llamin = 1.984; d.llamfin = 1.5; d.ifin = 3; d.iffin = 3;
         }, 2.0},
    };
    for (const Limit& c : cases) {
        Deck d;
        d.Jmax = 15;
        d.nangdist = 19;
        d.nspect = 3;
        d.dnu = 20000;
        d.startnu = 49900;
        d.range = 200;
        c.edit(d);
        const RunOutput r = runDeck(d.text());
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.console;
        const auto rows = rowsOf(r.results);
        ASSERT_EQ(rows.size(), 3u) << c.name;
        for (const Row& row : rows) EXPECT_NEAR(row.beta, c.beta, 2e-3) << c.name;
    }
}

// Narrow lines: the intensity has a maximum at every line centre Te + F'(J') - F''(J'').
TEST(Physics, IntensityPeaksAtTheLineCentres) {
    Deck d;
    d.Bin = 2.0;
    d.Bfin = 1.5;
    d.Te = 50000;
    d.Jmin = 0;
    d.Jmax = 2;
    d.dnu = 0.1;
    d.nangdist = 7;
    d.startnu = 49990;
    d.range = 20;
    d.nspect = 41;  // steps of 0.5 cm-1
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 0) << r.console;
    const auto rows = rowsOf(r.results);
    ASSERT_EQ(rows.size(), 41u);
    auto F = [](double B, double J) { return B * J * (J + 1); };
    for (const auto& [Ji, Jf] : {std::pair{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 3}}) {
        const double nu0 = 50000 + F(1.5, Jf) - F(2.0, Ji);
        const std::size_t k = static_cast<std::size_t>(std::lround((nu0 - 49990) / 0.5));
        ASSERT_NEAR(rows[k].nu, nu0, 1e-3);
        EXPECT_GT(rows[k].intensity, rows[k - 1].intensity) << nu0;
        EXPECT_GT(rows[k].intensity, rows[k + 1].intensity) << nu0;
    }
    // No Q branch between singlet Sigma states: nothing at Te + F'(1) - F''(1).
    const std::size_t q = static_cast<std::size_t>(std::lround((50000 + F(1.5, 1) - F(2.0, 1) - 49990) / 0.5));
    EXPECT_LT(rows[q].intensity, rows[q - 1].intensity + rows[q + 1].intensity);
}

// One initial level J and lines so narrow (dnu = 0.01 cm-1, the next line 7.5 cm-1 away or
// more) that the wavenumber at a line centre sees that line alone. A level J' excited from J
// by light polarised along Z holds the substates M with the weights <J M 1 0|J' M>^2, and
// fragments leaving along the axis of |J' Omega' M> have
// <P2> = <J' M 2 0|J' M> <J' Omega' 2 0|J' Omega'>, so beta = 5 <P2> summed over the weights,
// the same for Omega' = +1 and -1. For a parallel band this is (J + 2)/(2J + 1) for R(J) and
// (J - 1)/(2J + 1) for P(J); for the perpendicular band from J = 2 to Omega' = 1 it is 3/5 for
// R(2), -1/2 for Q(2) and -1/10 for P(2). A wrong sign of one amplitude sends a line to the
// other parity combination of the final Pi level, which the initial parity does not reach.
//
// The level J = 0 of a triplet Sigma is the single level N = 1 (J = N - 1), made of Omega = 0
// alone; the model has it as component 3, at 2B - 2 lambda (lambda below B). Its lines reach
// J' = 1 with N' = 0 (component 1, at 0) and N' = 2 (component 3, at 6 B' with lambda' =
// gamma' = 0). In case (b) the level N' = 0 is isotropic: beta = 0. The level N' = 2, J' = 1
// holds Omega' = 0 with the weight (J' + 1)/(2J' + 1) = 2/3 and Omega' = +-1 with 1/3; its
// fragments go as (2/3) cos^2 + (1/6) sin^2, beta = 1.
TEST(Physics, IsolatedLinesHaveTheirClosedFormBeta) {
    struct Line {
        const char* name;
        std::function<void(Deck&)> edit;
        double startnu, range;
        std::vector<double> beta;  // at startnu, then at startnu + range
    };
    // B'' = 2, B' = 1.5, Te = 1000: Sigma-Sigma R(2) at 1006, P(2) at 991; Sigma-Pi
    // (F' = B' (J'(J'+1) - 3)) R(2) at 1001.5, Q(2) at 992.5, P(2) at 986.5. Triplet:
    // Te + 0 - (2 B'' - 2 lambda'') = 998 and Te + 6 B' - 2 = 1005.5.
    const Line lines[] = {
        {"Sigma-Sigma P(2), R(2)", [](Deck&) {}, 991, 15, {1.0 / 5, 4.0 / 5}},
        {"Sigma-Pi P(2), R(2)", [](Deck& d) { d.Lamfin = 1; }, 986.5, 15, {-1.0 / 10, 3.0 / 5}},
        {"Sigma-Pi Q(2)", [](Deck& d) { d.Lamfin = 1; }, 992.5, 0, {-1.0 / 2}},
        {"triplet J = 0 to N' = 0, 2",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.Pein = d.Pefin = -1; d.Jmin = d.Jmax = 0; d.Bin = 1.5; d.Bfin = 1.25;
             d.llamin = 0.5; d.ifin = d.iffin = 3;
         },
         998, 7.5, {0.0, 1.0}},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        Deck d;
        d.Jmin = d.Jmax = 2;
        d.Bin = 2.0;
        d.Bfin = 1.5;
        d.Te = 1000;
        d.dnu = 0.01;
        d.nangdist = 37;
        d.startnu = l.startnu;
        d.range = l.range;
        d.nspect = static_cast<long long>(l.beta.size());
        l.edit(d);
        const RunOutput r = runDeck(d.text());
        ASSERT_EQ(r.status, 0) << r.console;
        const auto rows = rowsOf(r.results);
        ASSERT_EQ(rows.size(), l.beta.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            EXPECT_NEAR(rows[k].beta, l.beta[k], 3e-4) << rows[k].nu;
            EXPECT_GT(rows[k].intensity, 0.0) << rows[k].nu;
        }
    }
}

TEST(Physics, SpectrumOnlyRowsCarryNoBeta) {
    Deck d;
    d.control = 1;
    d.nspect = 9;
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 0) << r.console;
    const auto rows = rowsOf(r.results);
    ASSERT_EQ(rows.size(), 9u);
    std::istringstream in(r.results);
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("/* ", 0) == 0) continue;
        EXPECT_EQ(line.substr(17, 10), "     .0000");
        ++seen;
    }
    EXPECT_EQ(seen, 9);
    for (const Row& row : rows) EXPECT_GT(row.intensity, 0.0);
}

}  // namespace
