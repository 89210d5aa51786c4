#include <gtest/gtest.h>

#include <cmath>

#include "levels/energy.h"
#include "levels/popul.h"
#include "levels_fixtures.h"

namespace velmorin {
namespace {

using testing::both_states;
using testing::doublet;
using testing::make_spectra;
using testing::singlet_lambda;
using testing::singlet_sigma;
using testing::StateDesc;
using testing::triplet_sigma;

// hc/kB of the program's single-precision constants, cm K.
const double kSecondRadiation = double(1.9865286e-16f) / double(1.38066e-16f);

Broad at_temperature(float T) {
    Broad br;
    br.Temperature = T;
    return br;
}

// Levels at zero energy (B = 0) expose the statistical weight alone.
TEST(Popul, NuclearSpinWeights) {
    struct Case { int inuc; StateDesc state; float J; double w; };
    const Case cases[] = {
        {0, singlet_sigma(0), 0, 1}, {0, singlet_sigma(0), 3, 1},
        {1, singlet_sigma(0), 0, 1}, {1, singlet_sigma(0), 1, 3}, {1, singlet_sigma(0), 2, 1},
        {1, singlet_sigma(0), 3, 3}, {1, singlet_sigma(0), 4, 1}, {1, singlet_sigma(0), 37, 3},
        {1, doublet(0, 0), 0.5f, 3}, {1, doublet(0, 0), 1.5f, 3}, {1, doublet(0, 0), 10.5f, 3},
        {2, singlet_sigma(0), 1, 1}, {9, singlet_sigma(0), 3, 1},
        {-1, singlet_sigma(0), 1, 1}, {10, singlet_sigma(0), 1, 1},
    };
    for (const Case& c : cases) {
        Spectra sp = make_spectra(c.state, singlet_sigma(5));
        sp.inuc = c.inuc;
        EXPECT_EQ(Popul(sp, at_temperature(300), c.J, 1, 1), c.w) << "inuc " << c.inuc << " J " << c.J;
    }
}

// With ioddN only odd-N levels carry population: N = J - 1, J, J + 1 for components 1, 2, 3.
TEST(Popul, OnlyOddNLevelsWithIoddN) {
    struct Case { int inuc; float J, k; double w; };
    const Case cases[] = {
        {0, 2, 2, 0}, {0, 2, 1, 1}, {0, 2, 3, 1}, {0, 1, 1, 0}, {0, 1, 3, 0}, {0, 1, 2, 1},
        {0, 3, 2, 1}, {0, 0, 2, 0}, {0, 5, 4, 1},  // any other k counts N = J
        {1, 2, 1, 1}, {1, 3, 2, 3}, {1, 4, 2, 0},
    };
    for (const Case& c : cases) {
        Spectra sp = both_states(triplet_sigma(0));
        sp.ioddN = 1;
        sp.inuc = c.inuc;
        EXPECT_EQ(Popul(sp, at_temperature(77), c.J, 1, c.k), c.w)
            << "inuc " << c.inuc << " J " << c.J << " k " << c.k;
    }
    Spectra sp = both_states(triplet_sigma(0));
    EXPECT_EQ(Popul(sp, at_temperature(77), 2, 1, 2), 1.0) << "without ioddN every N";
}

// w exp(-hc F / kB T) of the initial state only; the final state's constants play no part.
TEST(Popul, BoltzmannFactorOfTheInitialTermValue) {
    struct Case { StateDesc state; float T, J, k; };
    const Case cases[] = {{singlet_sigma(1.9f, 6e-6f), 300, 10, 1},
                          {singlet_sigma(60.8f), 77, 3, 1},
                          {doublet(1, 17.4f, -139.7f, 0.1f, 2e-3f), 1000, 5.5f, 2},
                          {triplet_sigma(1.44f, -0.008f, 1.98f), 50, 7, 3},
                          {singlet_lambda(1, 8.0f), 20, 1, 1}};  // below zero: factor above 1
    for (const Case& c : cases) {
        Spectra sp = make_spectra(c.state, singlet_sigma(3));
        Spectra other_final = make_spectra(c.state, doublet(2, 0.2f, 50));
        const double F = Energy(sp, c.J, 1, c.k, State::initial);
        const double P = Popul(sp, at_temperature(c.T), c.J, 1, c.k);
        EXPECT_NEAR(P / std::exp(-kSecondRadiation * F / c.T), 1.0, 2e-6) << c.state.kind;
        EXPECT_EQ(P, Popul(other_final, at_temperature(c.T), c.J, -1, c.k));
    }
    const Spectra sp = both_states(singlet_lambda(1, 8.0f));
    EXPECT_GT(Popul(sp, at_temperature(20), 1, 1, 1), 1.0);
}

// The exponent is stored twice, after the division and after the factor -hc; exp and the
// weight stay in double. Levels of a rigid rotor with B = 2 (F = 2 J (J + 1), exact), their
// populations worked out separately in double arithmetic with the two stores, and the value
// without them in the last column.
TEST(Popul, ExponentStoredAtBothSteps) {
    const Spectra sp = both_states(singlet_sigma(2.0f));
    struct Case { float T, J; double expected, unstored; };
    const Case cases[] = {
        {4.2f, 2, 0x1.0c93397d3c1b1p-6, 0.01639252529522498},
        {77.0f, 9, 0x1.1b8f7ac62570fp-5, 0.034614317427284984},
        {296.0f, 25, 0x1.d83d0a2e04f9ep-10, 0.0018014462079120046},
        {1500.0f, 40, 0x1.605ebc597338fp-5, 0.0430139205718756},
    };
    for (const Case& c : cases) {
        const double P = Popul(sp, at_temperature(c.T), c.J, 1, 1);
        EXPECT_EQ(P, c.expected) << "T " << c.T << " J " << c.J;
        EXPECT_GT(std::fabs(P - c.unstored), 1e-10);
        EXPECT_NEAR(P, std::exp(-kSecondRadiation * 2 * c.J * (c.J + 1) / c.T), 1e-6 * P);
    }
}

}  // namespace
}  // namespace velmorin
