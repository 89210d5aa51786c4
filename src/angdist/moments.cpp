#include "angdist/moments.h"

#include <cmath>
#include <limits>

#include "records/grid.h"

namespace velmorin {

double gridP2(int i, int n) {
    const double x = std::cos(double(gridAngle(i, n)));
    return 1.5 * x * x - 0.5;
}

Moments projectMoments(int n, const double* angdist) {
    if (n < 1) return {};
    // Centred sums: the straight-line fit of y against x = P2(cos theta) in its stable form.
    double xm = 0.0, ym = 0.0;
    for (int i = 1; i <= n; ++i) {
        xm += gridP2(i, n);
        ym += angdist[i - 1];
    }
    xm /= n;
    ym /= n;
    double sxy = 0.0, sxx = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double dx = gridP2(i, n) - xm;
        sxy += dx * (angdist[i - 1] - ym);
        sxx += dx * dx;
    }
    Moments m;
    m.a2 = sxx > 0.0 ? sxy / sxx : 0.0;
    m.a0 = ym - m.a2 * xm;
    return m;
}

float momentBeta(const Moments& m) {
    if (m.a0 == 0.0) return std::numeric_limits<float>::quiet_NaN();
    return float(m.a2 / m.a0);
}

float momentIntensity(const Moments& m) { return float(m.a0); }

void momentDistribution(const Moments& m, int n, float* out) {
    for (int i = 1; i <= n; ++i) out[i - 1] = float(m.a0 + m.a2 * gridP2(i, n));
}

}  // namespace velmorin
