// Anisotropy fit: beta of the model c (1 + beta P2(cos theta)) by step-halving over -1 .. 2.
#include "angdist/fitbeta.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "records/fatal.h"
#include "records/grid.h"

namespace velmorin {
namespace {

constexpr float kStartStep = 0.3f;
constexpr float kSmallestStep = 1e-5f;
constexpr float kErrorLimit = 0.1f;  // absolute, in the units of angdist

// P2(cos theta_i) on the grid of n angles 0 .. pi, i 1-based; the angle is not rounded.
double p2_at(int i, int n) {
    const double theta = (double(i - 1) / double(float(n - 1))) * double(kPi);
    const double x = std::cos(theta);
    return 1.5 * x * x - 0.5;
}

// Three angles 0, pi/2, pi determine beta exactly: I(0) = c (1 + beta), I(pi/2) = c (1 - beta/2).
bool three_angle_grid(int n) { return n == 3; }

bool below_lower_bound(float beta) { return beta <= -1.0f; }
bool above_upper_bound(float beta) { return beta > 2.0f; }

FatalStop bad_convergence(float beta, float sold) {
    std::vector<FreeRecord> rec;
    rec.push_back({std::string(" Bad convergence in fitbeta")});
    rec.push_back({std::string(" Would have exited with following parameters:")});
    rec.push_back({std::string("  beta= "), beta, std::string(" sold = "), sold});
    rec.push_back({std::string(" If it traps here, it probably means something")});
    rec.push_back({std::string("  else in the program has gone wrong")});
    rec.push_back({std::string(" To check, use icntrl=2 and plot the angular ")});
    rec.push_back({std::string("  distributions.  If they look OK, then you can")});
    rec.push_back({std::string("  increase the error limit in function fitbeta")});
    rec.push_back({std::string("  If not, then you need to find the source of the")});
    rec.push_back({std::string("  error.")});
    return FatalStop(std::move(rec));
}

}  // namespace

namespace {

// P2 at every grid angle, taken once per fit: the search evaluates the residual some tens of
// times on the same grid.
std::vector<double> p2_grid(int n) {
    std::vector<double> p2(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 1; i <= n; ++i) p2[static_cast<std::size_t>(i - 1)] = p2_at(i, n);
    return p2;
}

// Least-squares residual of the trial shape, with the scale c fixed by equal grid sums.
// The sums run in double; S1, S2, c, each model value and E are stored in single precision.
float residual(int n, const float* y, float b, const std::vector<double>& p2) {
    // Fewer than two angles define no grid (and no shape to fit): no residual.
    if (n < 2) return 0.0f;

    double s1 = 0.0, s2 = 0.0;
    for (int i = 1; i <= n; ++i) {
        s1 += 1.0 + double(b) * p2[static_cast<std::size_t>(i - 1)];
        s2 += double(y[i - 1]);
    }
    const float S1 = float(s1);
    const float S2 = float(s2);
    const float c = float(double(S2) / double(S1));

    double e = 0.0;
    for (int i = 1; i <= n; ++i) {
        const float m = float((1.0 + double(b) * p2[static_cast<std::size_t>(i - 1)]) * double(c));
        const double d = double(y[i - 1]) - double(m);
        e += d * d;
    }
    const float E = float(e);
    // Divided by n, not sqrt(n): the residual is absolute, not relative to the distribution.
    return float(std::sqrt(double(E)) / double(n));
}

}  // namespace

float fiterror(int n, const float* y, float b) { return residual(n, y, b, p2_grid(n)); }

// Step-halving search: keep direction while the residual falls, reverse and halve when it
// does not. The bounds clamp and halve without evaluating; only a reversal ends the search,
// and the trial that ended it is the one returned.
float fitbeta(int nangdist, const float* angdist) {
    if (three_angle_grid(nangdist)) {
        const double a1 = angdist[0], a2 = angdist[1];
        return float(2.0 * (a1 - a2) / (a1 + 2.0 * a2));
    }

    float beta = 0.0f;
    float step = kStartStep;
    float direction = -1.0f;
    const std::vector<double> p2 = p2_grid(nangdist);
    float sold = residual(nangdist, angdist, beta, p2);

    for (;;) {
        beta = beta + direction * step;
        if (below_lower_bound(beta)) {
            step = step / 2.0f;
            beta = -1.0f;
            direction = 1.0f;
            continue;
        }
        if (above_upper_bound(beta)) {
            step = step / 2.0f;
            beta = 2.0f;
            direction = -1.0f;
            continue;
        }
        const float snew = residual(nangdist, angdist, beta, p2);
        if (snew < sold) {
            sold = snew;
            continue;
        }
        direction = -direction;
        sold = snew;
        step = step / 2.0f;
        if (!(step >= kSmallestStep)) break;
    }

    if (sold > kErrorLimit) throw bad_convergence(beta, sold);
    return beta;
}

}  // namespace velmorin
