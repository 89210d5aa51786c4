#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "case_a_matrix.h"
#include "levels/basis.h"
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

const float r = float(1.0 / std::sqrt(2.0));
const State kStates[] = {State::initial, State::final};

std::vector<float> omegas(float Omax) {
    std::vector<float> w;
    for (float O = -Omax; O <= Omax; O += 1.0f) w.push_back(O);
    return w;
}

double sign_power(double e) { return std::fmod(std::fabs(e), 2.0) == 0 ? 1.0 : -1.0; }

TEST(Ax, SingletSigmaParity) {
    struct Case { float Pe, J, p; float expected; };
    const Case cases[] = {{1, 2, 1, 1}, {1, 2, -1, 0}, {1, 3, -1, 1}, {1, 3, 1, 0},
                          {-1, 2, -1, 1}, {-1, 2, 1, 0}, {-1, 0, -1, 1}, {-1, 7, 1, 1}};
    for (const Case& c : cases) {
        const Spectra sp = both_states(singlet_sigma(2, 0, c.Pe));
        for (State s : kStates)
            for (float k : {1.0f, 2.0f, 3.0f})
                for (float Omega : {0.0f, 1.0f, -2.0f})  // neither k nor Omega is examined
                    EXPECT_EQ(Ax(sp, c.J, c.p, k, Omega, s), c.expected)
                        << "Pe " << c.Pe << " J " << c.J << " p " << c.p;
    }
}

// r (|L> + p Pe (-1)^(J - L) |-L>) for J >= L, nothing else.
TEST(Ax, SingletLambdaParityCombinations) {
    for (float L : {1.0f, 2.0f, 3.0f})
        for (float Pe : {1.0f, -1.0f}) {
            const Spectra sp = both_states(singlet_lambda(L, 1, 0, Pe));
            for (float J = 0; J <= 8; J += 1.0f)
                for (float p : {1.0f, -1.0f, 0.5f})
                    for (float Omega : omegas(L + 1)) {
                        float expected = 0;
                        if (J >= L && Omega == L) expected = r;
                        if (J >= L && Omega == -L && (p == 1 || p == -1))
                            expected = float(p * Pe * sign_power(J - L) * r);
                        EXPECT_EQ(Ax(sp, J, p, 1, Omega, State::final), expected)
                            << "L " << L << " Pe " << Pe << " J " << J << " p " << p << " Omega " << Omega;
                    }
        }
    const Spectra sp = both_states(singlet_lambda(1, 1));
    EXPECT_EQ(Ax(sp, 1, 1, 1, 1, State::initial), r);
    EXPECT_EQ(Ax(sp, 1, 1, 1, -1, State::initial), r);
    EXPECT_EQ(Ax(sp, 1, -1, 1, -1, State::initial), -r);
}

// Doublet Sigma: each component exists with one parity label only, (-1)^(k + J + 1/2), and the
// two components of one J have opposite labels.
TEST(Ax, DoubletSigmaParitySelection) {
    const Spectra sp = both_states(doublet(0, 1.9f, 0, 0.01f));
    for (float J = 0.5f; J <= 20.5f; J += 1.0f) {
        float label[3] = {0, 0, 0};
        for (float k : {1.0f, 2.0f}) {
            int present = 0;
            for (float p : {1.0f, -1.0f}) {
                const float up = Ax(sp, J, p, k, 0.5f, State::initial);
                const float down = Ax(sp, J, p, k, -0.5f, State::initial);
                if (up == 0 && down == 0) continue;
                ++present, label[int(k)] = p;
                EXPECT_EQ(up, r);
                EXPECT_EQ(down, k == 1 ? r : -r);
                EXPECT_EQ(p, float(sign_power(k + J + 0.5)));
            }
            EXPECT_EQ(present, 1) << "J " << J << " k " << k;
        }
        EXPECT_EQ(label[1], -label[2]) << J;
        EXPECT_EQ(Ax(sp, J, 1, 3, 0.5f, State::initial) + Ax(sp, J, -1, 3, 0.5f, State::initial), 0);
    }
}

// Doublet Pi and Delta: the -Omega coefficient is sigma p times the +Omega one, with
// sigma = (-1)^(J + 1/2) for a Pi and (-1)^(J + 3/2) for a Delta state.
TEST(Ax, DoubletPiDeltaParityCombinations) {
    struct Case { float Lambda, A; double sigma_shift; };
    const Case cases[] = {{1, -139.7f, 0.5}, {1, 60.0f, 0.5}, {2, 30.0f, 1.5}, {2, -12.0f, 1.5}};
    for (const Case& c : cases) {
        const Spectra sp = both_states(doublet(c.Lambda, 1.7f, c.A));
        for (float J = c.Lambda + 0.5f; J <= 20.5f; J += 1.0f)
            for (float p : {1.0f, -1.0f})
                for (float k : {1.0f, 2.0f})
                    for (float Omega : {c.Lambda - 0.5f, c.Lambda + 0.5f}) {
                        const float up = Ax(sp, J, p, k, Omega, State::initial);
                        EXPECT_NE(up, 0.0f);
                        EXPECT_EQ(Ax(sp, J, p, k, -Omega, State::initial),
                                  float(sign_power(J + c.sigma_shift) * p * up))
                            << "Lambda " << c.Lambda << " J " << J << " p " << p << " k " << k;
                    }
    }
}

// Doublet Pi with A = 0 (pure case (b)): a = sqrt((J - 1/2)/(2J + 1)), b = sqrt((J + 3/2)/(2J + 1)).
TEST(DoubletMix, PiWithoutSpinOrbit) {
    const Spectra sp = both_states(doublet(1, 1.7f, 0));
    EXPECT_EQ(DoubletMixA(sp, 0.5f, State::initial), 0.0);
    EXPECT_EQ(DoubletMixB(sp, 0.5f, State::initial), 1.0);
    for (float J = 0.5f; J <= 40.5f; J += 1.0f) {
        EXPECT_NEAR(DoubletMixA(sp, J, State::final), std::sqrt((J - 0.5) / (2 * J + 1)), 1e-15) << J;
        EXPECT_NEAR(DoubletMixB(sp, J, State::final), std::sqrt((J + 1.5) / (2 * J + 1)), 1e-15) << J;
    }
}

TEST(DoubletMix, Normalised) {
    for (float Lambda : {1.0f, 2.0f})
        for (float A : {-139.7f, -17.4f, 0.0f, 17.4f, 34.8f, 64.4f, 1230.0f}) {
            const Spectra sp = make_spectra(doublet(Lambda, 17.4f, A), doublet(Lambda, 1.0f, -A));
            for (State s : kStates)
                for (float J = 1.5f; J <= 45.5f; J += 1.0f) {
                    const double a = DoubletMixA(sp, J, s), b = DoubletMixB(sp, J, s);
                    EXPECT_NEAR(a * a + b * b, 1.0, 1e-7) << "A " << A << " J " << J;
                }
        }
}

// A doublet Pi level F1 is a |Omega = 1/2> + b |Omega = 3/2>: the eigenvector of the lower
// eigenvalue of the case (a) block (a, b not negative). A doublet Delta takes the same a and b
// as a Pi state of the same A, B and J (the Lambda = 1 forms, as the model defines them).
TEST(DoubletMix, PiCoefficientsAreTheCaseAMatrixEigenvector) {
    for (float A : {-139.7f, -17.4f, 0.0f, 7.3f, 34.8f, 64.4f, 1230.0f})
        for (float B : {17.4f, 1.13f}) {
            const Spectra pi = both_states(doublet(1, B, A)), delta = both_states(doublet(2, B, A));
            for (float J = 0.5f; J <= 45.5f; J += 1.0f) {
                const testing::Block h = testing::doublet_block(A, B, 1, J);
                if (h.h12 == 0 && h.h11 == h.h22) continue;  // A = 2B at J = 1/2: no eigenvector
                double a, b;
                h.lower_vector(a, b);
                // b^2 is (Z - (Y - 2)) / 2Z with Z stored: a small b loses 2^-24 / (4 b).
                const double tol_a = 1e-6 + 0x1p-24 / (4 * a), tol_b = 1e-6 + 0x1p-24 / (4 * b);
                EXPECT_NEAR(DoubletMixA(pi, J, State::initial), a, tol_a) << "A " << A << " B " << B << " J " << J;
                EXPECT_NEAR(DoubletMixB(pi, J, State::final), b, tol_b) << "A " << A << " B " << B << " J " << J;
                EXPECT_EQ(DoubletMixA(delta, J, State::initial), DoubletMixA(pi, J, State::initial));
                EXPECT_EQ(DoubletMixB(delta, J, State::final), DoubletMixB(pi, J, State::final));
            }
        }
}

// Where a stored Z moves the coefficients: a takes the double Z in its numerator and the stored
// one in its denominator, b the stored Z in both. Values worked out separately in double
// arithmetic from Y = A/B and Z stored in single precision (the last column: a with the stored
// Z in both places, b with the double Z in both).
TEST(DoubletMix, WhereZIsStored) {
    struct Case { float A, J; bool isA; double expected, other; };
    const Case cases[] = {
        {-139.21f, 1.5f, true, 0x1.c535e5cfcd654p-7, 0.013830370391636126},
        {-139.21f, 2.5f, true, 0x1.71de3830bb526p-6, 0.022575234383637625},
        {-139.21f, 12.5f, true, 0x1.a16d1bcf5dc09p-4, 0.10191071819076578},
        {-139.21f, 1.5f, false, 0x1.fff376b7099e8p-1, 0.9999043486967547},
        {-139.21f, 6.5f, false, 0x1.ff38f9125387dp-1, 0.9984815466457857},
    };
    const double tiny = 1e-12;
    for (const Case& c : cases) {
        const Spectra sp = both_states(doublet(1, 1.13f, c.A));
        const double got = c.isA ? DoubletMixA(sp, c.J, State::initial) : DoubletMixB(sp, c.J, State::initial);
        EXPECT_EQ(got, c.expected) << (c.isA ? "a" : "b") << " A " << c.A << " J " << c.J;
        EXPECT_GT(std::fabs(got - c.other), tiny);
    }
}

// A = 2B at J = 1/2: Z and both numerators vanish; the level has no coefficients.
TEST(DoubletMix, DegenerateLevelHasNoCoefficients) {
    const Spectra sp = both_states(doublet(1, 3.0f, 6.0f));
    EXPECT_EQ(DoubletMixA(sp, 0.5f, State::initial), 0.0);
    EXPECT_EQ(DoubletMixB(sp, 0.5f, State::final), 0.0);
    for (float Omega : omegas(1.5f)) EXPECT_EQ(Ax(sp, 0.5f, 1, 1, Omega, State::initial), 0.0f);
    const double a = DoubletMixA(sp, 1.5f, State::initial), b = DoubletMixB(sp, 1.5f, State::initial);
    EXPECT_NEAR(a * a + b * b, 1.0, 1e-7);
}

TEST(TripletMix, NormalisedAndPureCaseB) {
    for (float gamma : {-0.0084f, 0.0f, 0.3f})
        for (float lambda : {0.0f, 1.98f, -5.0f}) {
            const Spectra sp = make_spectra(triplet_sigma(1.44f, gamma, lambda), triplet_sigma(0.8f, -gamma, 2 * lambda));
            for (State s : kStates)
                for (float J = 0; J <= 40; J += 1.0f) {
                    const double c = TripletMixC(sp, J, s), d = TripletMixD(sp, J, s);
                    EXPECT_NEAR(c * c + d * d, 1.0, 1e-12) << "gamma " << gamma << " lambda " << lambda << " J " << J;
                }
        }
    // gamma = lambda = 0: F1, F2, F3 = B (J-1)J, B J(J+1), B (J+1)(J+2), so c^2 = J/(2J+1).
    const Spectra sp = both_states(triplet_sigma(1.44f));
    for (float J = 1; J <= 30; J += 1.0f) {
        EXPECT_NEAR(TripletMixC(sp, J, State::initial), std::sqrt(J / (2.0 * J + 1)), 1e-6) << J;
        EXPECT_NEAR(TripletMixD(sp, J, State::initial), std::sqrt((J + 1.0) / (2 * J + 1)), 1e-6) << J;
    }
}

// Triplet components 1 and 3 are the lower and upper eigenvectors of the case (a) block on
// |0> and (|1> + |-1>)/sqrt(2): component 1 is c |0> + d r (|1> + |-1>), component 3
// d |0> - c r (|1> + |-1>), c and d not negative; component 2 is r (|1> - |-1>).
TEST(Ax, TripletCoefficientsAreTheCaseAMatrixEigenvectors) {
    struct Case { float B, gamma, lambda, Pe; };
    const Case cases[] = {{1.44f, -0.0084f, 1.98f, -1}, {0.8f, 0.1f, -3.0f, 1}, {1.5f, 0.25f, 0.5f, 1},
                          {1.44f, 0.0f, 0.0f, -1}, {2.0f, 0.0f, 40.0f, 1}};
    for (const Case& t : cases) {
        const Spectra sp = both_states(triplet_sigma(t.B, t.gamma, t.lambda, t.Pe));
        for (float J = 1; J <= 40; J += 1.0f) {
            double c, d;
            testing::triplet_block(t.B, t.gamma, t.lambda, J).lower_vector(c, d);
            // the parity (-1)^N Pe of N = J + 1 (components 1, 3) and N = J (component 2)
            const float pe = float(sign_power(J + 1) * t.Pe), pf = -pe;
            const double tol = 2e-6;
            EXPECT_NEAR(Ax(sp, J, pe, 1, 0, State::initial), c, tol) << "lambda " << t.lambda << " J " << J;
            EXPECT_NEAR(Ax(sp, J, pe, 1, 1, State::initial), d * r, tol) << "lambda " << t.lambda << " J " << J;
            EXPECT_NEAR(Ax(sp, J, pe, 1, -1, State::initial), d * r, tol) << "lambda " << t.lambda << " J " << J;
            EXPECT_NEAR(Ax(sp, J, pe, 3, 0, State::final), d, tol) << "lambda " << t.lambda << " J " << J;
            EXPECT_NEAR(Ax(sp, J, pe, 3, 1, State::final), -c * r, tol) << "lambda " << t.lambda << " J " << J;
            EXPECT_NEAR(Ax(sp, J, pe, 3, -1, State::final), -c * r, tol) << "lambda " << t.lambda << " J " << J;
            EXPECT_EQ(Ax(sp, J, pf, 2, 1, State::initial), r);
            EXPECT_EQ(Ax(sp, J, pf, 2, -1, State::initial), -r);
            EXPECT_EQ(Ax(sp, J, pf, 2, 0, State::initial), 0.0f);
        }
    }
}

// J = 0 of a triplet Sigma is the single level N = 1, pure Omega = 0 since |Omega| <= J. The
// model has it as component 3 with the coefficient d = 1 on Omega = 0 when lambda is below B
// (gamma = 0: F1 = F2 = 0 < F3 = 2B - 2 lambda); with lambda above B the level is F1 = 2B - 2 lambda,
// which component 1 does not have at J = 0, and component 3 keeps nothing on Omega = 0.
TEST(Ax, TripletLevelJZero) {
    for (float Pe : {1.0f, -1.0f}) {
        const Spectra below = both_states(triplet_sigma(1.44f, 0, 0.5f, Pe));
        EXPECT_EQ(Ax(below, 0, -Pe, 3, 0, State::initial), 1.0f);
        EXPECT_EQ(Ax(below, 0, -Pe, 3, 0, State::final), 1.0f);
        EXPECT_EQ(Ax(below, 0, Pe, 3, 0, State::initial), 0.0f) << "N = 1 has the parity -Pe";
        for (float k : {1.0f, 2.0f})
            for (float Omega : omegas(1)) EXPECT_EQ(Ax(below, 0, -Pe, k, Omega, State::initial), 0.0f);
        const Spectra above = both_states(triplet_sigma(1.44f, 0, 2.0f, Pe));
        EXPECT_EQ(Ax(above, 0, -Pe, 3, 0, State::initial), 0.0f);
    }
}

// All three term values coincide (t = gamma/2 - B + lambda = 0 and B = gamma/2, or J = 0 with
// t = 0): c = d = 0 instead of 0/0.
TEST(TripletMix, CoincidentTermsGiveNoCoefficients) {
    struct Case { float B, gamma, lambda, J; };
    const Case cases[] = {{1, 2, 0, 0}, {1, 2, 0, 5}, {1.5f, 1, 1, 0}};
    for (const Case& c : cases) {
        const Spectra sp = both_states(triplet_sigma(c.B, c.gamma, c.lambda));
        EXPECT_EQ(Energy(sp, c.J, 1, 1, State::final), Energy(sp, c.J, 1, 3, State::final));
        EXPECT_EQ(TripletMixC(sp, c.J, State::final), 0.0) << c.J;
        EXPECT_EQ(TripletMixD(sp, c.J, State::final), 0.0) << c.J;
    }
}

// Every level that exists is a unit vector on the Omega basis, levels of one J are orthogonal,
// and there are as many levels as basis functions that the kind's parity combinations use.
// (Singlet coefficients do not depend on the component index: component 1 stands for all.)
TEST(Ax, LevelsAreOrthonormal) {
    struct Case { const char* what; StateDesc state; float Jlow; int levels; };
    const Case cases[] = {
        {"singlet Pi", singlet_lambda(1, 1.0f, 0, -1), 1, 2},
        {"singlet Phi", singlet_lambda(3, 1.0f), 3, 2},
        {"doublet Sigma", doublet(0, 1.9f, 0, 0.01f), 0.5f, 2},
        {"doublet Pi", doublet(1, 17.4f, -139.7f), 1.5f, 4},
        {"doublet Pi, A = 2B", doublet(1, 2.0f, 4.0f), 1.5f, 4},
        {"doublet Delta", doublet(2, 0.7f, 30.0f), 2.5f, 4},
        {"triplet Sigma", triplet_sigma(1.44f, -0.0084f, 1.98f), 1, 3},
        {"triplet Sigma minus", triplet_sigma(0.8f, 0.1f, -3.0f, -1), 1, 3},
    };
    for (const Case& c : cases) {
        const Spectra sp = both_states(c.state);
        for (State s : kStates)
            for (float J = c.Jlow; J <= c.Jlow + 25; J += 1.0f) {
                std::vector<std::vector<double>> vectors;
                for (float k = 1; k <= (c.state.kind == 2 ? 1 : 3); k += 1.0f)
                    for (float p : {1.0f, -1.0f}) {
                        std::vector<double> v;
                        double norm = 0;
                        for (float Omega : omegas(c.state.Omax)) {
                            v.push_back(Ax(sp, J, p, k, Omega, s));
                            norm += v.back() * v.back();
                        }
                        if (norm == 0) continue;
                        EXPECT_NEAR(norm, 1.0, 3e-7) << c.what << " J " << J << " k " << k << " p " << p;
                        vectors.push_back(v);
                    }
                EXPECT_EQ(int(vectors.size()), c.levels) << c.what << " J " << J;
                for (size_t i = 0; i < vectors.size(); ++i)
                    for (size_t j = 0; j < i; ++j) {
                        double dot = 0;
                        for (size_t n = 0; n < vectors[i].size(); ++n) dot += vectors[i][n] * vectors[j][n];
                        EXPECT_NEAR(dot, 0.0, 3e-7) << c.what << " J " << J;
                    }
            }
    }
}

// Lowest levels: the components that do not exist yet give 0 for every Omega.
TEST(Ax, LowestLevels) {
    struct Case { StateDesc state; float J, k; };
    const Case absent[] = {{singlet_lambda(2, 1), 1, 1}, {doublet(1, 17.4f, -139.7f), 0.5f, 2},
                           {doublet(2, 0.7f, 30), 0.5f, 1}, {doublet(2, 0.7f, 30), 1.5f, 2},
                           {triplet_sigma(1.44f, 0, 2), 0, 1}, {triplet_sigma(1.44f, 0, 2), 0, 2},
                           {doublet(0, 2), 0.5f, 3}, {triplet_sigma(1.44f), 3, 4}};
    for (const Case& c : absent) {
        const Spectra sp = both_states(c.state);
        for (float p : {1.0f, -1.0f})
            for (float Omega : omegas(c.state.Omax))
                EXPECT_EQ(Ax(sp, c.J, p, c.k, Omega, State::initial), 0.0f)
                    << "kind " << c.state.kind << " J " << c.J << " k " << c.k;
    }
}

// Triplet parity (-1)^N Pe with N = J + 1, J, J - 1, and the odd-N final levels removed by ioddN.
TEST(Ax, TripletParityAndOddN) {
    struct Case { int ioddN; State s; float Pe, J, k, p; bool present; };
    const Case cases[] = {
        {0, State::final, 1, 2, 2, 1, true},    {0, State::final, 1, 2, 2, -1, false},
        {0, State::final, 1, 2, 1, -1, true},   {0, State::final, 1, 2, 3, -1, true},
        {0, State::final, -1, 2, 1, 1, true},   {0, State::final, -1, 2, 2, 1, false},
        {1, State::final, 1, 3, 2, -1, false},  {1, State::final, 1, 2, 2, 1, true},
        {1, State::final, 1, 2, 1, -1, false},  {1, State::final, 1, 3, 1, 1, true},
        {1, State::final, 1, 3, 3, 1, true},    {1, State::initial, 1, 3, 2, -1, true},
        {1, State::initial, 1, 2, 1, -1, true},
    };
    for (const Case& c : cases) {
        Spectra sp = both_states(triplet_sigma(1.44f, -0.0084f, 1.98f, c.Pe));
        sp.ioddN = c.ioddN;
        double norm = 0;
        for (float Omega : omegas(1)) norm += std::pow(Ax(sp, c.J, c.p, c.k, Omega, c.s), 2);
        EXPECT_EQ(norm != 0, c.present) << "ioddN " << c.ioddN << " Pe " << c.Pe << " J " << c.J
                                        << " k " << c.k << " p " << c.p;
    }
}

// Coefficient times r rounded once to single precision (not the coefficient first): values
// worked out separately for the doublet Pi A = 7.3, B = 1.13; the last column is the value
// with the coefficient stored first.
TEST(Ax, CoefficientsRoundedOnce) {
    const Spectra ds = both_states(doublet(1, 1.13f, 7.3f));
    struct Case { float J, p, k, Omega, expected, twice; };
    const Case cases[] = {
        {2.5f, 1, 1, 0.5f, 0x1.45bfdcp-1f, 0x1.45bfdep-1f},    // a r
        {3.5f, 1, 1, 0.5f, 0x1.396e06p-1f, 0x1.396e04p-1f},
        {5.5f, -1, 2, -0.5f, 0x1.9bebd2p-2f, 0x1.9bebd4p-2f},  // -b sigma p r, sigma = +1
        {12.5f, -1, 2, -0.5f, -0x1.d293aap-2f, -0x1.d293a8p-2f},  // sigma = -1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ax(ds, c.J, c.p, c.k, c.Omega, State::initial), c.expected) << "J " << c.J << " k " << c.k;
        EXPECT_NE(c.expected, c.twice);
    }
}

TEST(Ax, NegativeJGivesZeroForAnyKind) {
    for (int kind : {1, 2, 3, 4, 0, 7}) {
        const Spectra sp = both_states({kind, 9.0f, 9.0f, 1.0f});
        EXPECT_EQ(Ax(sp, -1.0f, 1, 1, 0, State::initial), 0.0f) << kind;
        EXPECT_EQ(Ax(sp, -0.5f, -1, 2, 0.5f, State::final), 0.0f) << kind;
    }
}

TEST(Ax, UnsupportedStatesStop) {
    struct Case { StateDesc state; std::vector<std::string> lines; };
    const Case cases[] = {
        {{2, 4.0f, 4.0f, 1.0f}, {" higher than singlet phi not implemented", " stopped in ax"}},
        {{4, 2.0f, 1.0f, 1.0f}, {" Only triplet sigma implemented", " stop in Ax"}},
        {{4, 0.0f, 0.0f, 1.0f}, {" Only triplet sigma implemented", " stop in Ax"}},
        {{5, 1.0f, 0.0f, 1.0f}, {" stopped in ax, illegal instate"}},
        {{0, 0.0f, 0.0f, 1.0f}, {" stopped in ax, illegal instate"}},
    };
    for (const Case& c : cases) {
        expect_fatal([&] { Ax(make_spectra(singlet_sigma(1), c.state), 5, 1, 1, 0, State::final); }, c.lines);
        expect_fatal([&] { Ax(make_spectra(c.state, singlet_sigma(1)), 5, 1, 1, 0, State::initial); }, c.lines);
    }
    // Omega_max values a kind has no coefficients for, without a message.
    EXPECT_EQ(Ax(both_states({2, 2.5f, 2.5f, 1.0f}), 5, 1, 1, 2.5f, State::initial), 0.0f);
    EXPECT_EQ(Ax(both_states({3, 1.0f, 0.0f, 1.0f}), 5.5f, 1, 1, 1.0f, State::initial), 0.0f);
}

}  // namespace
}  // namespace velmorin
