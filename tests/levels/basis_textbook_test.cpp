// Basis coefficients of the textbook model against the case (a) Hamiltonians they diagonalise.
#include <gtest/gtest.h>

#include <cmath>

#include "levels/basis.h"
#include "levels/energy.h"
#include "levels_fixtures.h"

namespace velmorin {
namespace {

using testing::both_states;
using testing::doublet;
using testing::triplet_sigma;

const float r = float(1.0 / std::sqrt(2.0));
constexpr Physics kTextbook = Physics::textbook;

// The 2Lambda rotational and spin-orbit Hamiltonian on |Omega = Lambda - 1/2>, |Lambda + 1/2>,
// z = (J + 1/2)^2: H11 = -A Lambda/2 + B (z - Lambda^2 + Lambda),
// H22 = A Lambda/2 + B (z - Lambda^2 - Lambda), H12 = -B sqrt(z - Lambda^2).
struct Doublet2x2 {
    double h11, h22, h12;
    Doublet2x2(double L, double B, double A, double J) {
        const double z = (J + 0.5) * (J + 0.5);
        h11 = -A * L / 2 + B * (z - L * L + L);
        h22 = A * L / 2 + B * (z - L * L - L);
        h12 = -B * std::sqrt(z - L * L);
    }
    double lower() const { return (h11 + h22) / 2 - std::hypot((h11 - h22) / 2, h12); }
    double upper() const { return (h11 + h22) / 2 + std::hypot((h11 - h22) / 2, h12); }
    // Eigenvector (inner, outer) of eigenvalue E with a non-negative inner part.
    void vector(double E, double& inner, double& outer) const {
        // (h11 - E) inner + h12 outer = 0
        double x = -h12, y = h11 - E;
        if (std::fabs(y) < 1e-300 && std::fabs(x) < 1e-300) x = 1, y = 0;
        const double n = std::hypot(x, y);
        inner = x / n, outer = y / n;
        if (inner < 0 || (inner == 0 && outer < 0)) inner = -inner, outer = -outer;
    }
};

TEST(TextbookBasis, DoubletPiAndDeltaDiagonaliseTheirHamiltonian) {
    for (float L : {1.0f, 2.0f})
        for (float Y : {-5.0f, 0.0f, 1.5f, 3.0f, 10.0f}) {
            const float B = 0.8f, A = Y * B;
            const Spectra sp = both_states(doublet(L, B, A));
            for (float J = L + 0.5f; J <= 40.5f; J += (J < 6 ? 1.0f : 7.0f)) {
                SCOPED_TRACE(::testing::Message() << "Lambda " << L << " Y " << Y << " J " << J);
                const Doublet2x2 h(L, B, A, J);
                EXPECT_NEAR(Energy(sp, J, 1, 1, State::final), h.lower(), 2e-6 * std::fabs(h.lower()) + 1e-4);
                EXPECT_NEAR(Energy(sp, J, 1, 2, State::final), h.upper(), 2e-6 * std::fabs(h.upper()) + 1e-4);
                double a, b;
                h.vector(h.lower(), a, b);
                const float inner = L - 0.5f, outer = L + 0.5f;
                EXPECT_NEAR(Ax(sp, J, 1, 1, inner, State::final, kTextbook), a * r, 1e-6);
                EXPECT_NEAR(Ax(sp, J, 1, 1, outer, State::final, kTextbook), b * r, 1e-6);
                // F2 is orthogonal to F1: -b |inner> + a |outer>.
                EXPECT_NEAR(Ax(sp, J, 1, 2, inner, State::final, kTextbook), -b * r, 1e-6);
                EXPECT_NEAR(Ax(sp, J, 1, 2, outer, State::final, kTextbook), a * r, 1e-6);
            }
        }
}

TEST(TextbookBasis, LowestDoubletLevelIsOneLevelOnTheInnerProjection) {
    for (float L : {1.0f, 2.0f})
        for (float Y : {-5.0f, 0.0f, 1.0f, 2.0f, 3.0f, 12.0f}) {
            const float B = 1.25f, A = Y * B, J = L - 0.5f;
            const Spectra sp = both_states(doublet(L, B, A));
            SCOPED_TRACE(::testing::Message() << "Lambda " << L << " Y " << Y);
            // The one level: F1 (lower root) when A/B >= 2, F2 (upper root) below.
            const float carrier = Y >= 2.0f ? 1.0f : 2.0f, other = 3.0f - carrier;
            for (float p : {1.0f, -1.0f}) {
                EXPECT_FLOAT_EQ(std::fabs(Ax(sp, J, p, carrier, J, State::initial, kTextbook)), r);
                EXPECT_FLOAT_EQ(std::fabs(Ax(sp, J, p, carrier, -J, State::initial, kTextbook)), r);
                EXPECT_EQ(Ax(sp, J, p, carrier, J + 1.0f, State::initial, kTextbook), 0.0f);
                for (float Om : {-J - 1.0f, -J, J, J + 1.0f})
                    EXPECT_EQ(Ax(sp, J, p, other, Om, State::initial, kTextbook), 0.0f) << Om;
            }
            // Its term value is the diagonal element of Omega = Lambda - 1/2.
            const Doublet2x2 h(L, B, A, J);
            EXPECT_NEAR(Energy(sp, J, 1, carrier, State::initial), h.h11, 1e-5);
            // Below the lowest J there is no level.
            if (L == 2.0f) {
                for (float k : {1.0f, 2.0f})
                    for (float Om : {-0.5f, 0.5f}) EXPECT_EQ(Ax(sp, 0.5f, 1, k, Om, State::initial, kTextbook), 0.0f);
            }
        }
}

// Triplet Sigma: H(Omega = 0) - H(Omega = 1) = 2B - 2 lambda - gamma at J = 0 (-2t in the
// form of the term values); the one J = 0 level (N = 1) has that energy.
TEST(TextbookBasis, TripletJ0IsTheLevelWithTheOmega0Energy) {
    struct Case {
        float B, gamma, lambda;
    };
    for (const Case c : {Case{1.5f, 0.0f, 3.0f}, Case{1.4377f, -0.0084f, 1.984f}, Case{1.0f, 0.0f, 0.5f},
                         Case{2.0f, 0.01f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << "B " << c.B << " lambda " << c.lambda);
        for (float Pe : {1.0f, -1.0f}) {
            const Spectra sp = both_states(triplet_sigma(c.B, c.gamma, c.lambda, Pe));
            const double e0 = 2.0 * c.B - 2.0 * c.lambda - c.gamma;
            // e0 is the lower root (F1) when it lies below the F2 value 0 at J = 0.
            const float carrier = e0 < 0 ? 1.0f : 3.0f;
            EXPECT_NEAR(Energy(sp, 0, 1, carrier, State::final), e0, 1e-5);
            const float p = -Pe;  // (-1)^N Pe with N = 1
            EXPECT_EQ(Ax(sp, 0, p, carrier, 0, State::final, kTextbook), 1.0f);
            EXPECT_EQ(Ax(sp, 0, -p, carrier, 0, State::final, kTextbook), 0.0f);
            for (float k : {1.0f, 2.0f, 3.0f})
                for (float Om : {-1.0f, 0.0f, 1.0f})
                    if (k != carrier || Om != 0.0f) {
                        EXPECT_EQ(Ax(sp, 0, p, k, Om, State::final, kTextbook), 0.0f);
                    }
            // Above J = 0 the textbook coefficients are the faithful ones.
            for (float k : {1.0f, 2.0f, 3.0f})
                for (float Om : {-1.0f, 0.0f, 1.0f})
                    EXPECT_EQ(Ax(sp, 3, p, k, Om, State::final, kTextbook), Ax(sp, 3, p, k, Om, State::final));
        }
    }
}

}  // namespace
}  // namespace velmorin
