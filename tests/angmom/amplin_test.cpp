// Direction-cosine amplitudes: values of low J, the sum rule over the nine final basis
// functions, the vanishing combinations and the stop for an unreachable J'.

#include "angmom/amplin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "records/fatal.h"

namespace velmorin {
namespace {

struct Value {
    float J, M, Omega, Omegap, Jp;
    double expected;
};

TEST(AmpLin, ValuesOfLowJ) {
    const double r3 = 1 / std::sqrt(3.0);
    const std::vector<Value> cases = {
        {1, 0, 0, 0, 0, r3},                     // parallel, J' = J - 1
        {0, 0, 0, 0, 1, r3},                     // parallel, J' = J + 1
        {1, 1, 1, 1, 1, 0.5},                    // parallel, J' = J: M Omega / (J (J+1))
        {1, 0, 0, 0, 2, 2 / std::sqrt(15.0)},    // parallel, J' = J + 1
        {0, 0, 0, 1, 1, -r3},                    // perpendicular, Omega' = Omega + 1
        {0, 0, 0, -1, 1, r3},                    // perpendicular, Omega' = Omega - 1
        {1, 1, 0, 1, 1, 0.5},                    // perpendicular, J' = J, carries M
        {1, 1, 0, -1, 1, 0.5},
        {1, -1, 0, 1, 1, -0.5},
        {2, 0, 1, 0, 1, -std::sqrt(0.2)},        // perpendicular, J' = J - 1
        {2.5f, 1.5f, 0.5f, 0.5f, 2.5f, 1.5 * 0.5 / (2.5 * 3.5)},
    };
    for (const Value& c : cases) {
        EXPECT_NEAR(AmpLin(c.J, c.M, c.Omega, c.Omegap, c.Jp), c.expected, 2e-7)
            << "J=" << c.J << " M=" << c.M << " Omega=" << c.Omega << " Omega'=" << c.Omegap
            << " J'=" << c.Jp;
    }
}

// <j1 m1 1 q | j m1 + q>, the Condon-Shortley closed forms for coupling with a unit vector.
double cg1(double j1, double m1, int q, double j) {
    const double m = m1 + q;
    if (j == j1 + 1) {
        if (q == 1) return std::sqrt((j1 + m) * (j1 + m + 1) / ((2 * j1 + 1) * (2 * j1 + 2)));
        if (q == 0) return std::sqrt((j1 - m + 1) * (j1 + m + 1) / ((2 * j1 + 1) * (j1 + 1)));
        return std::sqrt((j1 - m) * (j1 - m + 1) / ((2 * j1 + 1) * (2 * j1 + 2)));
    }
    if (j == j1) {
        if (q == 1) return -std::sqrt((j1 + m) * (j1 - m + 1) / (2 * j1 * (j1 + 1)));
        if (q == 0) return m / std::sqrt(j1 * (j1 + 1));
        return std::sqrt((j1 - m) * (j1 + m + 1) / (2 * j1 * (j1 + 1)));
    }
    if (q == 1) return std::sqrt((j1 - m) * (j1 - m + 1) / (2 * j1 * (2 * j1 + 1)));
    if (q == 0) return -std::sqrt((j1 - m) * (j1 + m) / (j1 * (2 * j1 + 1)));
    return std::sqrt((j1 + m + 1) * (j1 + m) / (2 * j1 * (2 * j1 + 1)));
}

// The direction-cosine element between |J Omega M> and |J' Omega' M> for a dipole along the
// laboratory Z axis: sqrt((2J+1)/(2J'+1)) <J M 1 0|J' M> <J Omega 1 q|J' Omega'>, q = Omega' - Omega,
// each body-frame component with unit weight and the phase of the spherical basis,
// e(+1) = -(x + i y)/sqrt(2), e(-1) = (x - i y)/sqrt(2): q = +1 carries the factor -1.
TEST(AmpLin, SignsAndValuesFromClebschGordanCoefficients) {
    struct Level { float J, M, Omega; };
    const std::vector<Level> levels = {{0, 0, 0},          {1, 0, 0},      {1, 1, 0},       {1, -1, 1},
                                       {2, 1, 0},          {2, -1, 1},     {3, 2, -1},      {3, -2, 2},
                                       {0.5f, 0.5f, 0.5f}, {1.5f, -0.5f, 0.5f}, {2.5f, 1.5f, -1.5f},
                                       {2.5f, -2.5f, 0.5f}, {7.5f, 3.5f, 1.5f}, {12, -5, 1},  {20, 7, -2}};
    int rows[3][3] = {};  // (q + 1, J' - J + 1): non-zero cases seen
    for (const Level& l : levels)
        for (int q : {-1, 0, 1})
            for (int dJ : {-1, 0, 1}) {
                const float Jp = l.J + dJ, Omp = l.Omega + q;
                const double expected =
                    Jp < 0 || (l.J == 0 && Jp == 0) || std::fabs(l.M) > Jp || std::fabs(Omp) > Jp
                        ? 0.0
                        : std::sqrt((2.0 * l.J + 1) / (2.0 * Jp + 1)) * cg1(l.J, l.M, 0, Jp) *
                              cg1(l.J, l.Omega, q, Jp) * (q == 1 ? -1.0 : 1.0);
                EXPECT_NEAR(AmpLin(l.J, l.M, l.Omega, Omp, Jp), expected, 2e-7)
                    << "J=" << l.J << " M=" << l.M << " Omega=" << l.Omega << " Omega'=" << Omp << " J'=" << Jp;
                if (std::fabs(expected) > 1e-3) ++rows[q + 1][dJ + 1];
            }
    for (int q = 0; q < 3; ++q)
        for (int dJ = 0; dJ < 3; ++dJ) EXPECT_GE(rows[q][dJ], 5) << "row Omega' - Omega " << q - 1 << ", J' - J " << dJ - 1;
}

TEST(AmpLin, SquaresOverTheNineFinalFunctionsAddToOne) {
    struct Level { float J, M, Omega; };
    const std::vector<Level> levels = {
        {0, 0, 0},       {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {1, 0, 0},
        {1, 1, -1},      {1.5f, 1.5f, 1.5f}, {2.5f, 1.5f, 0.5f},  {3, -2, 1},
        {7.5f, 3.5f, -2.5f}, {10, 10, 10},   {20, 5, 3},          {30.5f, -12.5f, 2.5f},
        {50, -17, 2},    {51, 51, -3},
    };
    for (const Level& l : levels) {
        double sum = 0;
        for (float dJ : {-1.0f, 0.0f, 1.0f}) {
            for (float dOm : {-1.0f, 0.0f, 1.0f}) {
                const double a = AmpLin(l.J, l.M, l.Omega, l.Omega + dOm, l.J + dJ);
                sum += a * a;
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << "J=" << l.J << " M=" << l.M << " Omega=" << l.Omega;
    }
}

TEST(AmpLin, ForbiddenCombinationsAreZero) {
    const std::vector<Value> cases = {
        {0, 0, 0, 0, 0, 0},          // J = J' = 0
        {-0.0f, 0, 0, 0, -0.0f, 0},  // the same with negative zeros
        {1, 0, 0, 1, 1, 0},          // M = 0 in a perpendicular J' = J row
        {2, 0, 0, 2, 2, 0},          // |Omega' - Omega| = 2
        {2, 0, 1, -1, 3, 0},
        {2, 0, 0, 0.5f, 2, 0},       // non-integral projection change
        {2, 3, 0, 0, 2, 0},          // M > J
        {2, -1, 0, 0, 0, 0},         // |M| > J'
        {2, 0, 2.5f, 2.5f, 3, 0},    // |Omega| > J
        {2, 0, 1, 2, 1, 0},          // |Omega'| > J'
        {0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0},  // J' below zero
        {-1, 0, 0, 0, 0, 0},         // J below zero
    };
    for (const Value& c : cases) {
        EXPECT_EQ(AmpLin(c.J, c.M, c.Omega, c.Omegap, c.Jp), 0.0f)
            << "J=" << c.J << " M=" << c.M << " Omega=" << c.Omega << " Omega'=" << c.Omegap
            << " J'=" << c.Jp;
    }
    // A negative zero J is zero, not negative: the J = 0 -> 1 element stays.
    EXPECT_EQ(AmpLin(-0.0f, 0, 0, 0, 1), AmpLin(0, 0, 0, 0, 1));
}

TEST(AmpLin, UnreachableJPrimeStops) {
    const std::vector<FreeRecord> expected = {{std::string("Delta J too large!")}};
    for (const Value& c : std::vector<Value>{{2, 0, 0, 0, 5, 0}, {2, 0, 0, 1, 5, 0},
                                             {3, 0, 0, 0, 0.5f, 0}}) {
        try {
            AmpLin(c.J, c.M, c.Omega, c.Omegap, c.Jp);
            FAIL() << "no stop for Omega'=" << c.Omegap << " J'=" << c.Jp;
        } catch (const FatalStop& stop) {
            EXPECT_EQ(stop.records(), expected);
        }
    }
    // Omega' = Omega - 1 with the same J' reads 0 without a stop.
    EXPECT_EQ(AmpLin(2, 0, 1, 0, 5), 0.0f);
}

}  // namespace
}  // namespace velmorin
