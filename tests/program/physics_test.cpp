// Physical anchors of whole runs: the prompt-dissociation limit of beta, line positions from
// the term values, the spectrum-only mode.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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
