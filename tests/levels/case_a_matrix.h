// Two-level blocks of the rotational Hamiltonian on Hund's case (a) basis functions, written
// from the matrix elements of H = A Lambda Sigma + B (J - L - S)^2 (+ gamma N.S + spin-spin),
// for expected term values and mixing coefficients that do not come from the code under test.
#pragma once

#include <cmath>

namespace velmorin::testing {

// Symmetric 2x2 block [[h11, h12], [h12, h22]].
struct Block {
    double h11, h12, h22;

    double lower() const { return (h11 + h22) / 2 - std::hypot((h22 - h11) / 2, h12); }
    double upper() const { return (h11 + h22) / 2 + std::hypot((h22 - h11) / 2, h12); }
    // The normalised eigenvector of the lower eigenvalue, its first component not negative.
    void lower_vector(double& v1, double& v2) const {
        const double E = lower();
        double x = h12, y = E - h11;  // (H - E) v = 0, first row
        if (std::hypot(x, y) < std::hypot(E - h22, h12)) x = E - h22, y = h12;  // second row
        const double n = std::hypot(x, y);
        v1 = x / n, v2 = y / n;
        if (v1 < 0 || (v1 == 0 && v2 < 0)) v1 = -v1, v2 = -v2;
    }
};

// Doublet with Lambda > 0 on Omega1 = Lambda - 1/2 (Sigma = -1/2) and Omega2 = Lambda + 1/2
// (Sigma = +1/2), x = J (J + 1): diagonal +-A Lambda / 2 + B (x - Omega^2 + S(S+1) - Sigma^2),
// coupling -B sqrt((J - Omega1)(J + Omega1 + 1)) from the S-uncoupling term.
inline Block doublet_block(double A, double B, double Lambda, double J) {
    const double x = J * (J + 1), O1 = Lambda - 0.5, O2 = Lambda + 0.5;
    return {-A * Lambda / 2 + B * (x - O1 * O1 + 0.5), -B * std::sqrt((J - O1) * (J + O1 + 1)),
            A * Lambda / 2 + B * (x - O2 * O2 + 0.5)};
}

// Triplet Sigma on |Omega = 0> and (|1> + |-1>)/sqrt(2), shifted so that the level
// (|1> - |-1>)/sqrt(2) (N = J) lies at B x: spin-spin (2/3) lambda (3 Sz^2 - S^2) gives -4/3 and
// +2/3 lambda, spin-rotation gamma (J.S - S^2) gives -2 gamma and -gamma, and the S-uncoupling
// -(B - gamma/2)(J+ S- + J- S+) couples the two by -2 (B - gamma/2) sqrt(x).
inline Block triplet_block(double B, double gamma, double lambda, double J) {
    const double x = J * (J + 1);
    return {B * (x + 2) - 2 * lambda - gamma, -2 * (B - gamma / 2) * std::sqrt(x), B * x};
}

}  // namespace velmorin::testing
