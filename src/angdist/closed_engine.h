// The textbook model's spectrum in closed form. Summed over Mi, the distribution of every
// initial level is exactly a0 + a2 P2(cos theta): the amplitude to a final level factorises
// into f(Ji, Mi, Jf), proportional to <Ji Mi 1 0 | Jf Mi>, times a reduced amplitude that does
// not depend on Mi, and a product of two such Clebsch-Gordan coefficients summed over Mi has
// Legendre orders 0 and 2 only. Two evaluations fix both moments exactly: the sphere average
// (the small-d functions of one lambda and M are orthogonal in J, so only final levels of one
// Jf interfere there) and theta = 0, where d^J_{lambda,M}(0) is 1 for lambda = M and 0
// otherwise (so levels of every Jf interfere, at lambda = Mi). Both are quadratic forms in the
// line shapes of an initial level's lines, whose coefficients are fixed once per run: at each
// wavenumber only the line shapes and the forms remain, in double precision. No angle grid, no
// small-d value, no amplitude table.
#pragma once

#include <cstdint>
#include <vector>

#include "angdist/moments.h"
#include "records/cancel.h"
#include "records/params.h"

namespace velmorin {

class ClosedEngine {
public:
    // The lines and their forms of every initial level of the run. Once cancel is set the
    // construction stops early and what it leaves is to be discarded.
    explicit ClosedEngine(const RunParams& run, const CancelFlag* cancel = nullptr);

    // a0 and a2 at wavenumber nu. In the spectrum-only mode a0 is the incoherent line-strength
    // sum (the distribution the grid engines give at both poles) and a2 is 0.
    Moments evaluate(float nu) const;

    // The storage the engine holds, for the memory budget.
    std::size_t bytes() const;

private:
    // Two lines a, b of one initial level: their line shapes enter as q Re(L_a conj(L_b)),
    // twice for a != b.
    struct Pair {
        std::uint8_t a, b;  // among the level's lines
        double q0, q2;
    };
    // One initial level (Ji, p, Fi) with at least one pair: its lines and pairs.
    struct Level {
        std::uint32_t firstLine, lines, firstPair, endPair;
    };
    Broad broad_;
    std::vector<float> nu0_;  // every line's centre, as the grid engines round it
    std::vector<Pair> pairs_;
    std::vector<Level> levels_;
};

// The M-independent part of the direction-cosine element <Jp Omegap M | Phi_Zq | J Omega M>,
// with AmpLin(J, M, Omega, Omegap, Jp) = closedMFactor(J, M, Jp) * closedReduced(J, Omega,
// Omegap, Jp) for Jp = J - 1, J, J + 1; exposed for the tests.
double closedMFactor(double J, double M, double Jp);
double closedReduced(double J, double Omega, double Omegap, double Jp);
// The sum of closedMFactor^2 over M = -J .. J.
double closedMFactorSquaresSum(double J, double Jp);

}  // namespace velmorin
