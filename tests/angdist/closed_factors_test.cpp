// The closed engine's split of the direction-cosine elements: AmpLin(J, M, Omega, Omega', J') is
// f(J, M, J') r(J, Omega, Omega', J'), f carrying all of the M dependence, proportional to the
// Clebsch-Gordan coefficient <J M 1 0 | J' M> (Wigner-Eckart), with the closed sums of f^2 over M.
#include <gtest/gtest.h>

#include <cmath>

#include "angdist/closed_engine.h"
#include "angmom/amplin.h"

using namespace velmorin;

namespace {

// <J M 1 0 | J' M> from the tables of Condon and Shortley.
double cg10(double J, double M, double Jp) {
    if (Jp == J + 1) return std::sqrt((J - M + 1) * (J + M + 1) / ((2 * J + 1) * (J + 1)));
    if (Jp == J) return M / std::sqrt(J * (J + 1));
    return -std::sqrt((J - M) * (J + M) / (J * (2 * J + 1)));
}

const double kJs[] = {0.5, 1, 1.5, 2, 3.5, 7, 26, 26.5, 150, 299.5, 300};

TEST(ClosedFactors, MDependenceIsTheClebschGordanCoefficient) {
    for (double J : kJs)
        for (double Jp : {J - 1, J, J + 1}) {
            if (Jp < 0 || (J == 0 && Jp == 0)) continue;
            double ratio = NAN;
            for (double M = -J; M <= J; M += 1) {
                const double cg = cg10(J, M, Jp);
                if (std::fabs(M) > Jp || std::fabs(cg) < 1e-12) {
                    EXPECT_EQ(closedMFactor(J, M, Jp), 0.0) << J << " " << M << " " << Jp;
                    continue;
                }
                const double r = closedMFactor(J, M, Jp) / cg;
                if (std::isnan(ratio)) ratio = r;
                EXPECT_NEAR(r, ratio, 1e-12 * std::fabs(ratio)) << J << " " << M << " " << Jp;
            }
            double sum = 0;
            for (double M = -J; M <= J; M += 1) sum += closedMFactor(J, M, Jp) * closedMFactor(J, M, Jp);
            EXPECT_NEAR(closedMFactorSquaresSum(J, Jp), sum, 1e-12 * sum) << J << " " << Jp;
        }
}

TEST(ClosedFactors, ProductIsTheDirectionCosineElement) {
    for (double J : kJs) {
        const bool half = J != std::floor(J);
        for (double Jp : {J - 1, J, J + 1}) {
            if (Jp < 0) continue;
            for (double Om = half ? -2.5 : -3; Om <= 3; Om += 1)
                for (double dOm : {-1.0, 0.0, 1.0}) {
                    const double Omp = Om + dOm;
                    const double r = closedReduced(J, Om, Omp, Jp);
                    for (double M = -J; M <= J; M += (J > 30 ? 37 : 1)) {
                        const double amp = AmpLin(float(J), float(M), float(Om), float(Omp), float(Jp));
                        const double mine = closedMFactor(J, M, Jp) * r;
                        EXPECT_NEAR(mine, amp, 1e-6 * std::fabs(amp) + 1e-9)
                            << "J " << J << " M " << M << " Omega " << Om << " -> " << Omp << " J' " << Jp;
                    }
                }
        }
    }
}

}  // namespace
