// The textbook model's values of one wavenumber: its angular distribution is exactly
// I(theta) = a0 + a2 P2(cos theta), so beta = a2 / a0 and the intensity is a0, the average of
// I over the sphere, whatever the angle grid.
#pragma once

namespace velmorin {

struct Moments {
    double a0 = 0;  // sphere average
    double a2 = 0;  // coefficient of P2(cos theta)
};

// P2(cos theta_i) at grid angle i (1-based) of n, the angle as the grid stores it.
double gridP2(int i, int n);

// a0 and a2 of a distribution on the grid of n >= 3 angles by least squares onto 1 and
// P2(cos theta_i): the exact projection of a distribution that is a0 + a2 P2, on any grid.
Moments projectMoments(int n, const double* angdist);

// a2 / a0; NaN where a0 is 0 (no line reaches the wavenumber: no distribution, no beta).
float momentBeta(const Moments& m);
float momentIntensity(const Moments& m);

// a0 + a2 P2(cos theta_i) at the n grid angles.
void momentDistribution(const Moments& m, int n, float* out);

}  // namespace velmorin
