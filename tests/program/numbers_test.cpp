// What the numbers of a run mean, as the manual tells it, through the real binary: the
// summary's step against the grid spacing, intensities not divided by a partition function, and
// the Fano profile of a single line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;

namespace {

// One line, R(0) of a singlet Sigma - Sigma band: only J = 0 is populated.
Deck oneLine() {
    Deck d;
    d.Jmin = d.Jmax = 0;
    d.nangdist = 5;
    d.nspect = 41;
    return d;
}

TEST(WhatTheNumbersMean, StepIsRangeOverNspectSpacingRangeOverNspectMinusOne) {
    Deck d = oneLine();
    d.range = 160;
    d.nspect = 161;
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.console.find("step      =       .994 cm-1"), std::string::npos) << r.console;  // 160 / 161
    const std::vector<Row> rows = rowsOf(r.results);
    ASSERT_EQ(rows.size(), 161u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_NEAR(rows[i].nu - rows[i - 1].nu, 1.0, 1e-3);
}

// The lowest level weighs 1 whatever the temperature: the intensity of a band of that level alone
// does not change with it, and a hotter run of more levels only adds.
TEST(WhatTheNumbersMean, IntensitiesAreNotDividedByThePartitionFunction) {
    Deck cold = oneLine(), hot = oneLine();
    hot.Temperature = 3000;
    const RunOutput c = runDeck(cold.text()), h = runDeck(hot.text());
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(h.status, 0);
    const std::vector<Row> rc = rowsOf(c.results), rh = rowsOf(h.results);
    ASSERT_EQ(rc.size(), rh.size());
    for (std::size_t i = 0; i < rc.size(); ++i) EXPECT_EQ(rc[i].intensity, rh[i].intensity) << rc[i].nu;
}

// A single Fano line, |F|^2 = (epsilon + q)^2 / (epsilon^2 + 1), epsilon = (nu - nu0) / g: its zero
// at nu0 - q g, its peak q^2 + 1 at nu0 + g / q (nu0 = Te + 2 Bfin = 50003.4 cm-1 for R(0)).
TEST(WhatTheNumbersMean, SingleFanoLineHasItsZeroBelowAndItsPeakAbove) {
    Deck d = oneLine();
    d.ifano = 1;
    d.g = 5;
    d.q = 2;
    d.startnu = 49980;
    d.range = 40;
    d.nspect = 41;
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 0) << r.console;
    const std::vector<Row> rows = rowsOf(r.results);
    auto weaker = [](const Row& a, const Row& b) { return a.intensity < b.intensity; };
    const auto low = std::min_element(rows.begin(), rows.end(), weaker);
    const auto high = std::max_element(rows.begin(), rows.end(), weaker);
    EXPECT_EQ(low->nu, 49993.0);   // the grid point nearest 50003.4 - 10
    EXPECT_EQ(high->nu, 50006.0);  // nearest 50003.4 + 2.5
    auto fano = [](double nu) {
        const double e = (nu - 50003.4) / 5.0;
        return (e + 2.0) * (e + 2.0) / (e * e + 1.0);
    };
    EXPECT_NEAR(low->intensity / high->intensity, fano(49993.0) / fano(50006.0), 0.02 * fano(49993.0) / fano(50006.0));
    EXPECT_NEAR(rows.front().intensity / high->intensity, fano(49980.0) / fano(50006.0), 0.01);
}

}  // namespace
