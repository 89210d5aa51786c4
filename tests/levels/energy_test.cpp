#include <gtest/gtest.h>

#include <cmath>

#include "case_a_matrix.h"
#include "levels/energy.h"
#include "levels_fixtures.h"

namespace velmorin {
namespace {

using testing::both_states;
using testing::doublet;
using testing::expect_fatal;
using testing::make_spectra;
using testing::singlet_lambda;
using testing::singlet_sigma;
using testing::StateDesc;
using testing::triplet_sigma;

// Closed forms of the term values at special constants, over a range of J.
struct ClosedForm {
    const char* what;
    StateDesc state;
    float k;
    float Jfirst, Jlast;
    double (*F)(double J);
};

constexpr double kB = 1.75;

const ClosedForm kClosedForms[] = {
    {"singlet Sigma J(J+1) B", singlet_sigma(kB), 1, 0, 30, [](double J) { return kB * J * (J + 1); }},
    {"singlet Sigma ignores k", singlet_sigma(kB), 4, 0, 30, [](double J) { return kB * J * (J + 1); }},
    {"singlet Pi", singlet_lambda(1, kB), 1, 1, 30, [](double J) { return kB * (J * (J + 1) - 3); }},
    {"singlet Delta", singlet_lambda(2, kB), 3, 2, 30, [](double J) { return kB * (J * (J + 1) - 12); }},
    {"singlet Phi", singlet_lambda(3, kB), 2, 3, 30, [](double J) { return kB * (J * (J + 1) - 27); }},
    {"doublet Sigma F1, gamma 0", doublet(0, kB), 1, 0.5, 40.5,
     [](double J) { return kB * (J - 0.5) * (J + 0.5); }},
    {"doublet Sigma F2, gamma 0", doublet(0, kB), 2, 0.5, 40.5,
     [](double J) { return kB * (J + 0.5) * (J + 1.5); }},
    // case (b): F1 = B N(N+1) + gamma N/2 (N = J - 1/2), F2 = B N(N+1) - gamma (N+1)/2 (N = J + 1/2)
    {"doublet Sigma F1, spin-rotation", doublet(0, kB, 0, 0.25f), 1, 0.5, 40.5,
     [](double J) { double N = J - 0.5; return kB * N * (N + 1) + 0.25 * N / 2; }},
    {"doublet Sigma F2, spin-rotation", doublet(0, kB, 0, 0.25f), 2, 0.5, 40.5,
     [](double J) { double N = J + 0.5; return kB * N * (N + 1) - 0.25 * (N + 1) / 2; }},
    {"doublet Pi F1, A = 0", doublet(1, kB), 1, 0.5, 40.5,
     [](double J) { return kB * (J * J - 1.25); }},
    {"doublet Pi F2, A = 0", doublet(1, kB), 2, 1.5, 40.5,
     [](double J) { return kB * ((J + 0.5) * (J + 1.5) - 1); }},
    {"doublet Pi F1, A = 0, D J^4", doublet(1, 1, 0, 0, 1e-3f), 1, 0.5, 20.5,
     [](double J) { return (J * J - 1.25) - double(1e-3f) * std::pow(J, 4); }},
    {"doublet Pi F2, A = 0, D (J+1)^4", doublet(1, 1, 0, 0, 1e-3f), 2, 1.5, 20.5,
     [](double J) { return ((J + 0.5) * (J + 1.5) - 1) - double(1e-3f) * std::pow(J + 1, 4); }},
    {"triplet Sigma F1 (N = J - 1)", triplet_sigma(kB), 1, 0, 30, [](double J) { return kB * (J - 1) * J; }},
    {"triplet Sigma F2 (N = J)", triplet_sigma(kB), 2, 0, 30, [](double J) { return kB * J * (J + 1); }},
    {"triplet Sigma F3 (N = J + 1)", triplet_sigma(kB), 3, 0, 30,
     [](double J) { return kB * (J + 1) * (J + 2); }},
    {"triplet Sigma F2 ignores gamma, lambda", triplet_sigma(kB, 0.3f, 1.9f), 2, 0, 30,
     [](double J) { return kB * J * (J + 1); }},
    {"doublet, component 3", doublet(1, kB, 30), 3, 0.5, 10.5, [](double) { return 0.0; }},
    {"triplet, component 4", triplet_sigma(kB, 0.1f, 2), 4, 0, 10, [](double) { return 0.0; }},
    {"doublet with Omega_max 1", {3, 1, 0, kB}, 1, 0.5, 10.5, [](double) { return 0.0; }},
    {"triplet with Omega_max 3", {4, 3, 0, kB}, 1, 0, 10, [](double) { return 0.0; }},
    {"unknown kind 0", {0, 0, 0, kB}, 1, 0, 10, [](double) { return 0.0; }},
    {"unknown kind 5", {5, 1, 0, kB}, 1, 0, 10, [](double) { return 0.0; }},
};

TEST(Energy, ClosedFormsOfSpecialConstants) {
    for (const ClosedForm& c : kClosedForms) {
        const Spectra sp = both_states(c.state);
        for (float J = c.Jfirst; J <= c.Jlast; J += 1.0f) {
            const float expected = float(c.F(J));
            EXPECT_FLOAT_EQ(Energy(sp, J, 1.0f, c.k, State::initial), expected) << c.what << ", J " << J;
            EXPECT_FLOAT_EQ(Energy(sp, J, -1.0f, c.k, State::final), expected) << c.what << ", J " << J;
        }
    }
}

// Term values with centrifugal distortion, worked out by hand for B = 1.5 and D = 2^-10 (both
// exact in binary, so every value below is exact): singlets B (x - 3 Lambda^2) - D x^2 with
// x = J (J + 1); doublet Pi and Delta with A = 0 and -D J^4, -D (J + 1)^4; the doublet Sigma
// and the triplet do not use D at all.
TEST(Energy, CentrifugalDistortionOfEveryKind) {
    const float B = 1.5f, D = 0x1p-10f;
    StateDesc triplet = triplet_sigma(B);
    triplet.D = D;
    struct Case { const char* what; StateDesc state; float J, k, expected; };
    const Case cases[] = {
        // x = 110, D x^2 = 12100/1024 = 11.81640625
        {"singlet Sigma J 10", singlet_sigma(B, D), 10, 1, 165.0f - 11.81640625f},
        // x = 930, D x^2 = 864900/1024 = 844.62890625
        {"singlet Sigma J 30", singlet_sigma(B, D), 30, 1, 1395.0f - 844.62890625f},
        {"singlet Pi J 10", singlet_lambda(1, B, D), 10, 1, 1.5f * 107 - 11.81640625f},
        {"singlet Delta J 10", singlet_lambda(2, B, D), 10, 1, 1.5f * 98 - 11.81640625f},
        {"singlet Phi J 10", singlet_lambda(3, B, D), 10, 1, 1.5f * 83 - 11.81640625f},
        {"singlet Phi J 3", singlet_lambda(3, B, D), 3, 1, 1.5f * (12 - 27) - 144.0f / 1024},
        // A = 0: F1 = B (J^2 - 5/4) - D J^4, F2 = B ((J + 1/2)(J + 3/2) - 1) - D (J + 1)^4;
        // 10.5^4 = 12155.0625, 11.5^4 = 17490.0625
        {"doublet Pi F1 J 10.5", doublet(1, B, 0, 0, D), 10.5f, 1, 163.5f - 12155.0625f / 1024},
        {"doublet Pi F2 J 10.5", doublet(1, B, 0, 0, D), 10.5f, 2, 196.5f - 17490.0625f / 1024},
        // Delta, A = 0: Z = 2 (J + 1/2), F1,2 = B ((J + 1/2)^2 - 4 -+ (J + 1/2)) - D ...
        {"doublet Delta F1 J 10.5", doublet(2, B, 0, 0, D), 10.5f, 1, 159.0f - 12155.0625f / 1024},
        {"doublet Delta F2 J 10.5", doublet(2, B, 0, 0, D), 10.5f, 2, 192.0f - 17490.0625f / 1024},
        {"doublet Sigma F1 J 10.5", doublet(0, B, 0, 0, D), 10.5f, 1, 165.0f},
        {"doublet Sigma F2 J 10.5", doublet(0, B, 0, 0, D), 10.5f, 2, 198.0f},
        {"triplet F1 J 10", triplet, 10, 1, 135.0f},
        {"triplet F2 J 10", triplet, 10, 2, 165.0f},
        {"triplet F3 J 10", triplet, 10, 3, 198.0f},
    };
    for (const Case& c : cases) {
        const Spectra sp = both_states(c.state);
        EXPECT_EQ(Energy(sp, c.J, 1, c.k, State::initial), c.expected) << c.what;
        EXPECT_EQ(Energy(sp, c.J, -1, c.k, State::final), c.expected) << c.what;
    }
}

// Hund's case (a) limit of a doublet Pi or Delta: for A >> B the two components are the
// spin-orbit pair Omega = Lambda -+ 1/2, A Lambda apart, whose rotational energies
// B (J(J+1) - Omega^2) differ by 2 Lambda B more: F2 - F1 -> |A - 2B| Lambda. The spin-uncoupling
// correction is below 2 B ((J + 1/2)^2 - Lambda^2) / (Lambda |A/B - 2|).
TEST(Energy, DoubletCaseALimit) {
    const float B = 1.0f;
    for (float Lambda : {1.0f, 2.0f})
        for (float A : {2000.0f, -2000.0f, 500.0f}) {
            const Spectra sp = both_states(doublet(Lambda, B, A));
            const double Y = A / B;
            for (float J = Lambda + 0.5f; J <= 10.5f; J += 1.0f) {
                const double split = Energy(sp, J, 1, 2, State::initial) - Energy(sp, J, 1, 1, State::initial);
                const double Q = (J + 0.5) * (J + 0.5);
                const double bound = 2 * B * (Q - Lambda * Lambda) / (Lambda * std::fabs(Y - 2)) + 1e-3;
                EXPECT_NEAR(split, std::fabs(A - 2 * B) * Lambda, bound)
                    << "A " << A << " Lambda " << Lambda << " J " << J;
            }
        }
}

// Hund's case (b) of a triplet Sigma. Spin-rotation alone (lambda = 0) is exact in case (b):
// gamma N.S = (gamma/2)(J(J+1) - N(N+1) - 2), taken relative to the level J = N that the model
// puts at B N(N+1), gives F1 = B N(N+1) + gamma (N + 1) for N = J - 1 and F3 = B N(N+1) - gamma N
// for N = J + 1. Spin-spin coupling shifts the levels N = J - 1 and N = J + 1 by
// -2 lambda J/(2J + 1) and -2 lambda (J + 1)/(2J + 1) to first order, the rest being of order
// lambda^2 / (B (2J + 1)).
TEST(Energy, TripletCaseBLimit) {
    const float B = 1.5f, gamma = 0.25f;
    const Spectra rot = both_states(triplet_sigma(B, gamma));
    for (float J = 0; J <= 40; J += 1.0f) {
        const double N1 = J - 1.0, N3 = J + 1.0;
        EXPECT_FLOAT_EQ(Energy(rot, J, 1, 1, State::initial), B * N1 * (N1 + 1) + gamma * (N1 + 1)) << J;
        EXPECT_FLOAT_EQ(Energy(rot, J, 1, 3, State::initial), B * N3 * (N3 + 1) - gamma * N3) << J;
    }
    const float lambda = 0.25f;
    const Spectra ss = both_states(triplet_sigma(B, 0, lambda));
    for (float J = 5; J <= 40; J += 1.0f) {
        const double x = J * (J + 1.0), second = lambda * lambda / (B * (2 * J + 1));
        const double F1 = B * (x - 2 * J) - 2 * lambda * J / (2 * J + 1);
        const double F3 = B * (x + 2 * J + 2) - 2 * lambda * (J + 1) / (2 * J + 1);
        EXPECT_NEAR(Energy(ss, J, 1, 1, State::initial), F1, second + 2e-7 * F1) << J;
        EXPECT_NEAR(Energy(ss, J, 1, 2, State::initial), B * x, 2e-7 * B * x) << J;
        EXPECT_NEAR(Energy(ss, J, 1, 3, State::initial), F3, second + 2e-7 * F3) << J;
    }
}

TEST(Energy, SingletSigmaZeroAtJZeroAndSingletPiBelowZeroAtJOne) {
    const Spectra sp = make_spectra(singlet_sigma(kB, 1e-4f), singlet_lambda(1, kB));
    EXPECT_EQ(Energy(sp, 0.0f, 1.0f, 1.0f, State::initial), 0.0f);
    EXPECT_EQ(Energy(sp, 1.0f, 1.0f, 1.0f, State::final), float(-kB));
}

// Triplet splittings: F3 - F1 = 2 sqrt(4 x (B - gamma/2)^2 + t^2), F1 + F3 = 2 (B x - t),
// t = gamma/2 - B + lambda.
TEST(Energy, TripletSplittingAndCentroid) {
    const float B = 1.4f, gamma = -0.0084f, lambda = 1.98f;
    const Spectra sp = both_states(triplet_sigma(B, gamma, lambda));
    for (float J = 0; J <= 25; J += 1.0f) {
        const double x = double(J) * (J + 1), o = B - gamma / 2.0, t = gamma / 2.0 - B + lambda;
        const double F1 = Energy(sp, J, 1, 1, State::initial), F3 = Energy(sp, J, 1, 3, State::initial);
        EXPECT_NEAR(F3 - F1, 2 * std::sqrt(4 * x * o * o + t * t), 4e-6 * (1 + F3)) << J;
        EXPECT_NEAR(F1 + F3, 2 * (B * x - t), 4e-6 * (1 + F3)) << J;
    }
}

TEST(Energy, EachStateIndexUsesItsOwnConstants) {
    const Spectra sp = make_spectra(doublet(1, 1.2f, -30), doublet(1, 0.6f, 80, 0.01f, 1e-5f));
    const Spectra only_in = both_states(doublet(1, 1.2f, -30));
    const Spectra only_fin = both_states(doublet(1, 0.6f, 80, 0.01f, 1e-5f));
    for (float J = 0.5f; J <= 10.5f; J += 1.0f)
        for (float k = 1; k <= 2; k += 1) {
            EXPECT_EQ(Energy(sp, J, 1, k, State::initial), Energy(only_in, J, 1, k, State::final));
            EXPECT_EQ(Energy(sp, J, 1, k, State::final), Energy(only_fin, J, 1, k, State::initial));
            EXPECT_NE(Energy(sp, J, 1, k, State::initial), Energy(sp, J, 1, k, State::final));
        }
}

// Doublet Pi and Delta: F1 and F2 are the lower and upper eigenvalues of the spin-orbit plus
// rotation block on the case (a) pair Omega = Lambda -+ 1/2, to which the model adds its
// spin-rotation and distortion terms +(gamma/2)(J - 1/2) - D J^4 and -(gamma/2)(J + 3/2) - D (J + 1)^4.
double doublet_by_matrix(double A, double B, double gamma, double D, double Lambda, double J, int k) {
    const testing::Block h = testing::doublet_block(A, B, Lambda, J);
    if (k == 1) return h.lower() + gamma / 2 * (J - 0.5) - D * std::pow(J, 4);
    return h.upper() - gamma / 2 * (J + 1.5) - D * std::pow(J + 1, 4);
}

TEST(Energy, DoubletPiDeltaAreTheCaseAMatrixEigenvalues) {
    struct Case { float A, B, gamma, D, Lambda; };
    const Case cases[] = {{-139.21f, 18.515f, -0.1f, 1.9e-3f, 1}, {123.14f, 1.6961f, 0.0f, 5.4e-6f, 1},
                          {-27.0f, 0.7413f, 0.003f, 1e-6f, 2}, {7.3f, 1.13f, 0.02f, 2e-6f, 1},
                          {30.0f, 0.7f, 0.0f, 0.0f, 2}};
    for (const Case& c : cases) {
        const Spectra sp = both_states(doublet(c.Lambda, c.B, c.A, c.gamma, c.D));
        for (float J = c.Lambda + 0.5f; J <= 45.5f; J += 1.0f)
            for (int k = 1; k <= 2; ++k) {
                const double expected = doublet_by_matrix(c.A, c.B, c.gamma, c.D, c.Lambda, J, k);
                // single-precision term values of a few thousand cm-1 and the stored A/B
                EXPECT_NEAR(Energy(sp, J, 1, float(k), State::initial), expected,
                            4e-7 * (std::fabs(expected) + std::fabs(c.A) + c.B * J * J))
                    << "A " << c.A << " Lambda " << c.Lambda << " J " << J << " k " << k;
            }
    }
}

// Where storing Y = A/B, Q = (J + 1/2)^2 and Z in single precision moves the term value: values
// worked out separately in double arithmetic with those three rounded to single precision
// (the same arithmetic without the three roundings gives the value in the last column).
TEST(Energy, DoubletPiDeltaStoresYQZ) {
    struct Case { float A, B, gamma, D, Lambda, J; int k; float expected; double unrounded; };
    const Case cases[] = {
        {-139.21f, 18.515f, -0.1f, 1.9e-3f, 1, 2.5f, 1, 0x1.6b83b0p+5f, 45.43930435180664},
        {-139.21f, 18.515f, -0.1f, 1.9e-3f, 1, 3.5f, 1, 0x1.475c22p+7f, 163.67996215820312},
        {123.14f, 1.6961f, 0.0f, 5.4e-6f, 1, 1.5f, 2, 0x1.0422d4p+6f, 65.03401947021484},
        {123.14f, 1.6961f, 0.0f, 5.4e-6f, 1, 2.5f, 1, -0x1.73fa3ep+5f, -46.4971923828125},
        {-27.0f, 0.7413f, 0.003f, 1e-6f, 2, 2.5f, 2, 0x1.01d960p+5f, 32.231143951416016},
        {-27.0f, 0.7413f, 0.003f, 1e-6f, 2, 3.5f, 2, 0x1.2be2f2p+5f, 37.485816955566406},
        {7.3f, 1.13f, 0.02f, 2e-6f, 1, 1.5f, 1, 0x1.ac742ep-3f, 0.20920617878437042},
        {7.3f, 1.13f, 0.02f, 2e-6f, 1, 1.5f, 2, 0x1.a33ec4p+2f, 6.550705432891846},
    };
    for (const Case& c : cases) {
        const Spectra sp = both_states(doublet(c.Lambda, c.B, c.A, c.gamma, c.D));
        const float got = Energy(sp, c.J, 1, float(c.k), State::final);
        EXPECT_EQ(got, c.expected) << "A " << c.A << " J " << c.J << " k " << c.k;
        EXPECT_NE(got, float(c.unrounded));
    }
}

// A J below the lowest level of a doublet Delta: the radicand of Z is negative and taken as 0,
// so the term value is B ((J + 1/2)^2 - 4) for both components, finite.
TEST(Energy, DoubletDeltaBelowLowestLevelStaysFinite) {
    const float B = 2.0f;
    struct Case { float A, J; };
    const Case cases[] = {{2 * B, 0.5f}, {3 * B, 0.5f}, {2 * B, 1.5f}};
    for (const Case& c : cases) {
        const Spectra sp = both_states(doublet(2, B, c.A));
        const double Q = (c.J + 0.5) * (c.J + 0.5);
        EXPECT_EQ(Energy(sp, c.J, 1, 1, State::initial), float(B * (Q - 4))) << c.J;
        EXPECT_EQ(Energy(sp, c.J, 1, 2, State::initial), float(B * (Q - 4))) << c.J;
    }
}

TEST(Energy, UnsupportedOmegaMaxStops) {
    const StateDesc doublet_phi{3, 3.5f, 3, 1.0f};
    const StateDesc triplet_pi{4, 2.0f, 1, 1.0f};
    expect_fatal([&] { Energy(make_spectra(singlet_sigma(1), doublet_phi), 3.5f, 1, 1, State::final); },
                 {" doublet phi not implemented", " stopped in Energy"});
    expect_fatal([&] { Energy(make_spectra(triplet_pi, singlet_sigma(1)), 2.0f, 1, 2, State::initial); },
                 {" triplet pi not implemented", " stopped in Energy"});
}

TEST(TransNu, FinalMinusInitialPlusTe) {
    struct Case { StateDesc state; float J, k; };
    const Case same[] = {{singlet_sigma(1.9f, 6e-6f), 7, 1}, {singlet_lambda(2, 0.3f), 4, 1},
                         {doublet(1, 17.4f, -139.7f, 0.1f, 2e-3f), 3.5f, 2},
                         {triplet_sigma(1.44f, -0.008f, 1.98f), 9, 3}};
    for (const Case& c : same) {
        const Spectra sp = both_states(c.state, 43210.5f);
        EXPECT_EQ(TransNu(sp, c.J, 1, c.k, c.J, -1, c.k), double(43210.5f)) << c.state.kind;
    }

    // Different states: the sum is kept unrounded, final term value first.
    const Spectra sp = make_spectra(singlet_sigma(1.0f), singlet_sigma(0.1f), 10000.0f);
    const double Fi = Energy(sp, 2, 1, 1, State::initial), Ff = Energy(sp, 3, 1, 1, State::final);
    const double nu0 = TransNu(sp, 2, 1, 1, 3, 1, 1);
    EXPECT_EQ(nu0, Ff - Fi + 10000.0);
    EXPECT_NE(nu0, double(float(nu0)));
    EXPECT_NEAR(nu0, 10000.0 + 1.2 - 6.0, 1e-4);
}

}  // namespace
}  // namespace velmorin
