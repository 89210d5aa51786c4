#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// The doublet Pi/Delta term with its stored Y = A/B, Q = (J + 1/2)^2 and Z, step by step.
float doublet_pi_term_by_steps(float A, float B, float gamma, float D, float Lambda, float J, int k,
                               bool store_intermediates) {
    auto stored = [&](double v) { return store_intermediates ? double(float(v)) : v; };
    const double Y = stored(double(A) / B);
    const double Q = stored((J + 0.5) * (J + 0.5));
    const double L2 = double(Lambda) * Lambda;
    const double Z = stored(std::sqrt(std::max(0.0, L2 * Y * (Y - 4) + 4 * Q)));
    if (k == 1) return float(B * (Q - L2 - Z / 2) + (gamma / 2.0) * (J - 0.5) - D * std::pow(double(J), 4));
    return float(B * (Q - L2 + Z / 2) - (gamma / 2.0) * (J + 1.5) - D * std::pow(J + 1.0, 4));
}

TEST(Energy, DoubletPiDeltaRoundsYQZWhereStored) {
    struct Case { float A, B, gamma, D, Lambda; };
    const Case cases[] = {{-139.21f, 18.515f, -0.1f, 1.9e-3f, 1}, {123.14f, 1.6961f, 0.0f, 5.4e-6f, 1},
                          {-27.0f, 0.7413f, 0.003f, 1e-6f, 2}, {7.3f, 1.13f, 0.02f, 2e-6f, 1}};
    int sensitive = 0;
    for (const Case& c : cases) {
        const StateDesc d = doublet(c.Lambda, c.B, c.A, c.gamma, c.D);
        const Spectra sp = both_states(d);
        for (float J = c.Lambda + 0.5f; J <= 45.5f; J += 1.0f)
            for (int k = 1; k <= 2; ++k) {
                const float got = Energy(sp, J, 1, float(k), State::initial);
                EXPECT_EQ(got, doublet_pi_term_by_steps(c.A, c.B, c.gamma, c.D, c.Lambda, J, k, true))
                    << "A " << c.A << " J " << J << " k " << k;
                sensitive += got != doublet_pi_term_by_steps(c.A, c.B, c.gamma, c.D, c.Lambda, J, k, false);
            }
    }
    EXPECT_GT(sensitive, 0) << "no case where the stored Y, Q, Z change the term value";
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
