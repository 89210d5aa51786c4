// Small-d function: closed forms of low J, unitarity, the gamma / log-gamma regimes, the
// zero results and the stop above J = 26.

#include "angmom/djmn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "records/fatal.h"

namespace velmorin {
namespace {

// Kept as a float so that djmn and the reference formulas receive the same rounded angle.
constexpr float kPiF = 3.1415927f;
const std::vector<float> kAngles = {0.0f, 0.3f, 1.0f, 1.5707964f, 2.0f, 3.0f, kPiF};

// A reference element for djmn, with J, N and M in the order of its arguments; swapping N and M
// flips the sign of elements such as J = 1/2, N = 1/2, M = -1/2.
struct ClosedForm {
    float J, N, M;
    // Takes and returns double, so the rounding of the reference stays far below the 2e-7
    // tolerance used against it.
    std::function<double(double)> d;  // of theta
};

// d^J_{N,M}(theta) = <J N| exp(-i theta J_y) |J M>.
const std::vector<ClosedForm> kClosedForms = {
    {0.0f, 0.0f, 0.0f, [](double) { return 1.0; }},
    {0.5f, 0.5f, 0.5f, [](double t) { return std::cos(t / 2); }},
    {0.5f, 0.5f, -0.5f, [](double t) { return -std::sin(t / 2); }},
    {0.5f, -0.5f, 0.5f, [](double t) { return std::sin(t / 2); }},
    {0.5f, -0.5f, -0.5f, [](double t) { return std::cos(t / 2); }},
    {1.0f, 1.0f, 1.0f, [](double t) { return (1 + std::cos(t)) / 2; }},
    {1.0f, 1.0f, 0.0f, [](double t) { return -std::sin(t) / std::sqrt(2.0); }},
    {1.0f, 0.0f, 1.0f, [](double t) { return std::sin(t) / std::sqrt(2.0); }},
    {1.0f, 0.0f, 0.0f, [](double t) { return std::cos(t); }},
    {1.0f, 1.0f, -1.0f, [](double t) { return (1 - std::cos(t)) / 2; }},
    {1.0f, -1.0f, 0.0f, [](double t) { return std::sin(t) / std::sqrt(2.0); }},
    {2.0f, 0.0f, 0.0f, [](double t) { return (3 * std::cos(t) * std::cos(t) - 1) / 2; }},
    {2.0f, 2.0f, 2.0f, [](double t) { return std::pow((1 + std::cos(t)) / 2, 2); }},
    {2.0f, 1.0f, 0.0f, [](double t) { return -std::sqrt(1.5) * std::sin(t) * std::cos(t); }},
    {2.0f, 0.0f, 2.0f, [](double t) { return std::sqrt(0.375) * std::pow(std::sin(t), 2); }},
    {2.0f, 1.0f, 1.0f, [](double t) { return (1 + std::cos(t)) * (2 * std::cos(t) - 1) / 2; }},
    {2.0f, 2.0f, -1.0f, [](double t) { return -(1 - std::cos(t)) * std::sin(t) / 2; }},
};

// The tolerance is absolute and close to the float spacing at 1, about 1.2e-7, so it leaves room
// for little more than the final rounding.
TEST(Djmn, ClosedFormsOfLowJ) {
    for (const ClosedForm& c : kClosedForms) {
        for (float theta : kAngles) {
            EXPECT_NEAR(djmn(c.J, c.N, c.M, theta), c.d(theta), 2e-7)
                << "J=" << c.J << " N=" << c.N << " M=" << c.M << " theta=" << theta;
        }
    }
}

TEST(Djmn, EveryRowIsAUnitVector) {
    // Steps of 0.5 are exact in binary, so the loop reaches J = 10 and covers integral and
    // half-integral J alike.
    for (float J = 0.0f; J <= 10.0f; J += 0.5f) {
        for (float theta : {0.4f, 1.3f, 1.5707964f, 2.5f}) {
            // Starting at -J with unit steps keeps N integral or half-integral together with J: J
            // = 1.5 gives -1.5, -0.5, 0.5, 1.5.
            for (float N = -J; N <= J; N += 1.0f) {
                double sum = 0;
                for (float M = -J; M <= J; M += 1.0f) {
                    const double d = djmn(J, N, M, theta);
                    sum += d * d;
                }
                // For J = 1/2 the sum is cos^2(theta/2) + sin^2(theta/2); at J = 10 it gathers 21
                // rounded squares, hence the wider tolerance.
                EXPECT_NEAR(sum, 1.0, 1e-5) << "J=" << J << " N=" << N << " theta=" << theta;
            }
        }
    }
}

TEST(Djmn, IndexSymmetries) {
    // d^J_{N,M} = (-1)^(N-M) d^J_{M,N} = d^J_{-M,-N}
    for (float J : {1.5f, 3.0f, 6.5f}) {
        for (float N = -J; N <= J; N += 1.0f) {
            for (float M = -J; M <= J; M += 1.0f) {
                const float d = djmn(J, N, M, 0.8f);
                // N - M is a whole number even for half-integral J, which pow needs with a
                // negative base; a fractional exponent would give NaN.
                const double sign = std::pow(-1.0, static_cast<double>(N - M));
                EXPECT_NEAR(d, sign * djmn(J, M, N, 0.8f), 1e-6);
                // Swapping and negating both indices together leaves the sign alone, so no factor
                // appears here.
                EXPECT_NEAR(d, djmn(J, -M, -N, 0.8f), 1e-6);
            }
        }
    }
}

TEST(Djmn, AtPiOnlyTheReversedProjectionSurvives) {
    // d^J_{-M,M}(pi) = (-1)^(J-M); pi in single precision leaves cos(theta/2) ~ -4e-8.
    struct Case { float J, M; double value; };
    // For J = 3, M = -2 the exponent J - M is 5, which gives -1.
    for (const Case& c : std::vector<Case>{{1, 0, -1}, {1, 1, 1}, {0.5f, 0.5f, 1},
                                           {0.5f, -0.5f, -1}, {2, 1, -1}, {3, -2, -1},
                                           {4.5f, 1.5f, -1}}) {
        EXPECT_NEAR(djmn(c.J, -c.M, c.M, kPiF), c.value, 1e-6) << "J=" << c.J << " M=" << c.M;
        // With M = 0 the elements (-M, M) and (M, M) are the same one, which is not zero at pi.
        if (c.M != 0) {
            EXPECT_NEAR(djmn(c.J, c.M, c.M, kPiF), 0.0, 1e-6) << "J=" << c.J << " M=" << c.M;
        }
    }
}

TEST(Djmn, LegendreLimitInTheLogarithmicRegime) {
    // d^J_{0,0}(theta) = P_J(cos theta); at small angles the terms do not cancel badly.
    for (unsigned J : {12u, 17u, 20u, 24u, 26u}) {
        for (float theta : {0.1f, 0.25f}) {
            EXPECT_NEAR(djmn(static_cast<float>(J), 0, 0, theta),
                        std::legendre(J, std::cos(static_cast<double>(theta))), 1e-5)
                << "J=" << J << " theta=" << theta;
        }
    }
}

TEST(Djmn, DirectAndLogarithmicRegimesAtThetaZero) {
    // Up to n! = 16! the coefficients come from gamma values and theta = 0 gives exactly 1;
    // above, the log of the normalisation is rounded to single precision, a few parts in 1e7.
    EXPECT_EQ(djmn(5, 0, 0, 0), 1.0f);
    EXPECT_EQ(djmn(16, 0, 0, 0), 1.0f);
    const float d17 = djmn(17, 0, 0, 0);
    // The strict bound pins the direction of the rounding as well as its size: a result of exactly
    // 1 fails.
    EXPECT_GT(d17, 1.0f);
    EXPECT_LT(d17, 1.0f + 1e-6f);
    const float d20 = djmn(20, 0, 0, 0);
    EXPECT_GT(d20, 1.0f);
    EXPECT_LT(d20, 1.0f + 5e-6f);
    // Off the diagonal theta = 0 leaves no term at all.
    EXPECT_EQ(djmn(20, 1, 0, 0), 0.0f);
    // Each term carries sin(theta/2) to at least the power |N - M|, here 2, so it vanishes at
    // theta = 0.
    EXPECT_EQ(djmn(16, 0, 2, 0), 0.0f);
}

TEST(Djmn, ProjectionBeyondJIsZero) {
    EXPECT_EQ(djmn(3, 4, 0, 1.0f), 0.0f);
    EXPECT_EQ(djmn(3, 0, -4, 1.0f), 0.0f);
    EXPECT_EQ(djmn(1.5f, 2.5f, 0.5f, 1.0f), 0.0f);
    // At theta = 0 a diagonal element would be 1, so this shows that the range of the projections
    // decides first.
    EXPECT_EQ(djmn(0, 1, 1, 0), 0.0f);
}

TEST(Djmn, StopsAboveJ26) {
    EXPECT_TRUE(std::isfinite(djmn(26, 0, 0, 1.3f)));
    // J + N = 52 here, and 52! is about 8e67, far beyond the float range; the check is for a
    // finite result, not for its value.
    EXPECT_TRUE(std::isfinite(djmn(26, 26, -25, 2.0f)));
    try {
        // The four arguments differ, so a record that mixed them up would not match, and each is
        // exact in binary, so they can be compared for equality.
        djmn(26.5f, 1.5f, -2.5f, 0.75f);
        FAIL() << "no stop";
    } catch (const FatalStop& stop) {
        const std::vector<FreeRecord> expected = {
            {std::string(" stopped in DJMN, Ji>26")},
            {std::string(" Ji="), 26.5f, std::string("  Ni="), 1.5f, std::string("  Mi="), -2.5f,
             std::string(" theta="), 0.75f}};
        // Variant equality compares the held type as well as the value, so the numbers must be
        // stored as float.
        EXPECT_EQ(stop.records(), expected);
    }
}

}  // namespace
}  // namespace velmorin
