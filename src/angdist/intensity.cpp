// Relative intensity of one wavenumber from its angular distribution on the grid 0 .. pi.
#include "angdist/intensity.h"

#include <cmath>

#include "records/grid.h"

namespace velmorin {
namespace {

constexpr float kThird = 0.33333334f;
constexpr float kInv360 = 0.0027777778f;
constexpr float kTwoPi = 6.2831855f;

bool three_angle_grid(int n) { return n == 3; }

// Two angles are the two poles of the spectrum-only mode, where the distribution is the same
// at every angle; the sine-weighted sum would give only a tiny negative multiple of it.
bool pole_pair_grid(int n) { return n == 2; }

}  // namespace

float intensity(int nangdist, const float* angdist) {
    // c (1 + beta P2): the sphere average is c = (I(0) + 2 I(pi/2)) / 3.
    if (three_angle_grid(nangdist))
        return float((double(angdist[0]) + 2.0 * double(angdist[1])) * double(kThird));
    if (pole_pair_grid(nangdist)) return angdist[0];
    // A single pole or no angle: the sine weight leaves nothing.
    if (nangdist < 2) return 0.0f;

    // Rectangle rule for the integral of I sin(theta) with weight pi / n on a grid of spacing
    // pi / (n - 1); angles, sines, products and the sum stay in double.
    const int n = nangdist;
    const float h = float(double(kPi) / double(n));
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double degrees = (double(i - 1) / double(float(n - 1))) * 180.0;
        const double angle = degrees * double(kInv360) * double(kTwoPi);
        sum += (std::sin(angle) * double(angdist[i - 1])) * double(h);
    }
    return float(sum);
}

}  // namespace velmorin
