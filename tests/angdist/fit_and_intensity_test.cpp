// Fit of beta and the intensity, on distributions whose answers are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "angdist/fitbeta.h"
#include "angdist/intensity.h"
#include "records/fatal.h"

namespace velmorin {
namespace {

constexpr double kPiF = 3.1415927f;

// c (1 + beta P2(cos theta_i)) on the grid of n angles 0 .. pi.
std::vector<float> shape(int n, double c, double beta) {
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) {
        const double x = std::cos(double(i) / (n - 1) * kPiF);
        y[i] = float(c * (1.0 + beta * (1.5 * x * x - 0.5)));
    }
    return y;
}

TEST(FitBeta, ThreeAnglesUseTheClosedFormAndIgnoreThePole) {
    for (float third : {0.0f, 5.0f, -1e6f}) {
        const float y[3] = {1.7f, 0.65f, third};
        EXPECT_NEAR(fitbeta(3, y), 0.7f, 1e-6f);
    }
}

TEST(FitBeta, ExactShapesAreRecovered) {
    struct Case { int n; double c, beta; };
    for (const Case& k : {Case{37, 1.0, 0.7}, Case{37, 2.5, 0.7}, Case{19, 0.8, 1.5},
                          Case{100, 1.0, -0.4}, Case{37, 1.0, 0.0}}) {
        const auto y = shape(k.n, k.c, k.beta);
        const float b = fitbeta(k.n, y.data());
        EXPECT_NEAR(b, k.beta, 3e-5) << "n=" << k.n << " beta=" << k.beta;
        EXPECT_LT(fiterror(k.n, y.data(), b), 1e-4f);
    }
}

TEST(FitBeta, LowerBoundIsApproachedButNeverReturned) {
    const auto y = shape(37, 1.0, -1.0);
    const float b = fitbeta(37, y.data());
    EXPECT_GT(b, -1.0f);
    EXPECT_LT(b, -1.0f + 4e-5f);
}

TEST(FitBeta, UpperBoundShapeEndsNearTwo) {
    const auto y = shape(37, 1.0, 2.0);
    EXPECT_NEAR(fitbeta(37, y.data()), 2.0f, 4e-5f);
}

TEST(FitBeta, FlatResidualReversesAtEveryTrial) {
    // Residual 0 everywhere: fifteen alternating trials -0.3, +0.15, -0.075, ... (sixteen
    // evaluations with the start) sum to -0.2 (1 + 2^-15); one trial more or less is 9e-6 off.
    const double expected = -0.2 * (1.0 + std::ldexp(1.0, -15));
    const std::vector<float> zeros(37, 0.0f);
    EXPECT_NEAR(fitbeta(37, zeros.data()), expected, 1e-6);
}

TEST(FitError, TwoPolesGiveTheHalfDifferenceOverRootTwo) {
    const float y[2] = {1.0f, 3.0f};
    for (float b : {-0.5f, 0.0f, 1.9f})
        EXPECT_NEAR(fiterror(2, y, b), 1.0 / std::sqrt(2.0), 1e-6);
}

TEST(FitError, ScalesWithTheDistributionAndIsNotRelative) {
    const auto y = shape(37, 1.0, 0.5);
    std::vector<float> y10(y);
    for (float& v : y10) v *= 10.0f;
    const float r = fiterror(37, y.data(), 0.0f);
    EXPECT_GT(r, 1e-3f);
    EXPECT_NEAR(fiterror(37, y10.data(), 0.0f), 10.0f * r, 1e-5f * r * 10.0f);
}

TEST(FitError, IsTheRootSumOfSquaresOverN) {
    // y = (1, 0, 0, 0, 1) against a flat model: c = 0.4, E = 2 * 0.36 + 3 * 0.16 = 1.2.
    const float y[5] = {1, 0, 0, 0, 1};
    EXPECT_NEAR(fiterror(5, y, 0.0f), std::sqrt(1.2) / 5.0, 1e-7);
}

std::string text(const FreeItem& item) { return std::get<std::string>(item); }

TEST(FitBeta, PolesThatDifferStopWithTheAdviceBlock) {
    const float y[2] = {1.0f, 3.0f};
    try {
        fitbeta(2, y);
        FAIL() << "no stop";
    } catch (const FatalStop& stop) {
        const auto& r = stop.records();
        ASSERT_EQ(r.size(), 10u);
        const char* lines[10] = {" Bad convergence in fitbeta",
                                 " Would have exited with following parameters:",
                                 nullptr,
                                 " If it traps here, it probably means something",
                                 "  else in the program has gone wrong",
                                 " To check, use icntrl=2 and plot the angular ",
                                 "  distributions.  If they look OK, then you can",
                                 "  increase the error limit in function fitbeta",
                                 "  If not, then you need to find the source of the",
                                 "  error."};
        for (int k = 0; k < 10; ++k) {
            if (k == 2) continue;
            ASSERT_EQ(r[k].size(), 1u) << k;
            EXPECT_EQ(text(r[k][0]), lines[k]);
        }
        ASSERT_EQ(r[2].size(), 4u);
        EXPECT_EQ(text(r[2][0]), "  beta= ");
        EXPECT_NEAR(std::get<float>(r[2][1]), -0.2, 1e-4);
        EXPECT_EQ(text(r[2][2]), " sold = ");
        EXPECT_NEAR(std::get<float>(r[2][3]), 1.0 / std::sqrt(2.0), 1e-6);
    }
}

// c (1 + beta0 P2) plus e h, where h is orthogonal on the grid to 1 and to P2 (P4 with both
// projected out) and scaled to sum h^2 = n. Every trial model lies in the span of 1 and P2, so
// the squared residual is e^2 n plus the model's distance from c (1 + beta0 P2): its minimum,
// at beta0, is e / sqrt(n) exactly, whatever the search does.
std::vector<float> shapeWithResidual(int n, double c, double beta0, double residual) {
    std::vector<double> one(n, 1.0), p2(n), h(n);
    for (int i = 0; i < n; ++i) {
        const double x = std::cos(double(i) / (n - 1) * kPiF);
        p2[i] = 1.5 * x * x - 0.5;
        h[i] = (35 * x * x * x * x - 30 * x * x + 3) / 8;
    }
    auto dot = [n](const std::vector<double>& a, const std::vector<double>& b) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += a[i] * b[i];
        return s;
    };
    auto remove = [&](std::vector<double>& v, const std::vector<double>& u) {
        const double f = dot(v, u) / dot(u, u);
        for (int i = 0; i < n; ++i) v[i] -= f * u[i];
    };
    std::vector<double> q2 = p2;
    remove(q2, one);
    remove(h, one);
    remove(h, q2);
    const double scale = std::sqrt(n / dot(h, h));
    const double e = residual * std::sqrt(double(n));
    std::vector<float> y(n);
    for (int i = 0; i < n; ++i) y[i] = float(c * (1.0 + beta0 * p2[i]) + e * scale * h[i]);
    return y;
}

// The error limit 0.1 is absolute: a final residual a hair below it returns, one a hair above
// stops with the advice block and that residual.
TEST(FitBeta, ErrorLimitOnBothSidesOfPointOne) {
    const int n = 37;
    const double beta0 = 0.4;
    const auto below = shapeWithResidual(n, 10.0, beta0, 0.0995);
    EXPECT_NEAR(fiterror(n, below.data(), float(beta0)), 0.0995, 2e-6);
    float b = 0;
    EXPECT_NO_THROW(b = fitbeta(n, below.data()));
    EXPECT_NEAR(b, beta0, 1e-4);

    const auto above = shapeWithResidual(n, 10.0, beta0, 0.1005);
    try {
        fitbeta(n, above.data());
        ADD_FAILURE() << "a final residual of 0.1005 must stop";
    } catch (const FatalStop& stop) {
        const auto& r = stop.records();
        ASSERT_EQ(r.size(), 10u);
        EXPECT_EQ(text(r[0][0]), " Bad convergence in fitbeta");
        ASSERT_EQ(r[2].size(), 4u);
        EXPECT_NEAR(std::get<float>(r[2][1]), beta0, 1e-4);
        EXPECT_NEAR(std::get<float>(r[2][3]), 0.1005, 2e-6);
    }
}

TEST(FitBeta, TooFewAnglesReturnWithoutStopping) {
    const float y[1] = {4.0f};
    EXPECT_NO_THROW(fitbeta(1, y));
    EXPECT_NO_THROW(fitbeta(0, y));
}

TEST(Intensity, ThreeAnglesGiveTheSphereAverage) {
    for (float third : {0.0f, 7.0f}) {
        const float y[3] = {1.7f, 0.65f, third};
        EXPECT_NEAR(intensity(3, y), 1.0f, 1e-6f);
    }
}

TEST(Intensity, TwoAnglesGiveTheAngleIndependentValue) {
    const float y[2] = {2.5f, 2.5f};
    EXPECT_EQ(intensity(2, y), 2.5f);
}

TEST(Intensity, ManyAnglesApproachTwiceTheAverageTimesNMinusOneOverN) {
    // The integral of c (1 + beta P2) sin over 0 .. pi is 2c; the weight pi/n on a grid of
    // spacing pi/(n - 1) scales it by (n - 1)/n.
    struct Case { int n; double c, beta; };
    for (const Case& k : {Case{37, 1.0, 0.7}, Case{100, 3.0, -0.5}, Case{19, 1.0, 0.0}}) {
        const auto y = shape(k.n, k.c, k.beta);
        const double expected = 2.0 * k.c * (k.n - 1.0) / k.n;
        EXPECT_NEAR(intensity(k.n, y.data()), expected, 2e-2 * expected) << k.n;
    }
    // For a flat distribution the rectangle sum of sin is cot(pi / (2 (n - 1))) pi / n.
    const std::vector<float> ones(37, 1.0f);
    EXPECT_NEAR(intensity(37, ones.data()), std::cos(kPiF / 72) / std::sin(kPiF / 72) * kPiF / 37,
                1e-6);
}

TEST(Intensity, PolesContributeNothingInTheGeneralSum) {
    std::vector<float> poles(11, 0.0f);
    poles.front() = 1e6f;
    poles.back() = 1e6f;
    EXPECT_NEAR(intensity(11, poles.data()), 0.0f, 1.0f);
    const std::vector<float> zeros(11, 0.0f);
    EXPECT_EQ(intensity(11, zeros.data()), 0.0f);
}

}  // namespace
}  // namespace velmorin
