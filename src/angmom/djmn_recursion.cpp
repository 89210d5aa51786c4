// Wigner small-d function of the textbook model: d^J_{N,M}(theta) at every J up to 301, by the
// three-term recursion in J at fixed (N, M), which is the recurrence of the Jacobi polynomials in
// their degree (Abramowitz and Stegun 22.7.1) that d^J_{N,M} is proportional to:
//
//   sqrt((J^2 - N^2)(J^2 - M^2)) / (J (2J - 1)) d^J
//       = (cos theta - N M / (J (J - 1))) d^(J-1)
//         - sqrt(((J-1)^2 - N^2)((J-1)^2 - M^2)) / ((J - 1)(2J - 1)) d^(J-2),
//
// started at J0 = max(|N|, |M|), where the Wigner sum has one term only:
//   d^J0 = (-1)^k sqrt(C(2 J0, J0 + q)) cos(theta/2)^a (-sin(theta/2))^b,
// q the smaller of the two indices in the role the sum gives it. Everything is in double. Run
// upwards the recursion follows the solution that grows out of the start, so it is stable; a
// start too small for a double is carried with a binary scale, so no value is lost that the
// tables (single precision) could hold.

#include <cmath>
#include <vector>

#include "angmom/djmn.h"

namespace velmorin {

namespace {

// Values beyond this are scaled down by 2^-kRescale while a scaled start recovers.
constexpr double kRescaleAbove = 0x1p600;
constexpr int kRescale = 600;
// A start below e^-600 is carried scaled.
constexpr double kLogSmallest = -600.0;

// sqrt(C(2 J0, J0 + q)) as a product, accurate to a few units of the last place.
double sqrtBinomial(double J0, double q) {
    const double lo = J0 - std::fabs(q);  // C(2J0, J0 + q) = C(2J0, J0 - |q|)
    double c = 1.0;
    for (double i = 1.0; i <= lo; i += 1.0) c = c * (2.0 * J0 - lo + i) / i;
    return std::sqrt(c);
}

// The start's factors that do not depend on theta: the one k of the Wigner sum, the powers of
// cos(theta/2) and -sin(theta/2), and log sqrt(C(2 J0, J0 + q)).
void startFactors(DjmnSeries& s) {
    const double N = s.N, M = s.M, J0 = s.J0;
    // The one k: J0 - N - k = 0 or J0 + M - k = 0 or k = M - N or k = 0.
    double k;
    double q;
    if (J0 == N) {
        k = 0.0, q = M;
    } else if (J0 == -N) {
        k = J0 + M, q = M;
    } else if (J0 == M) {
        k = M - N, q = N;
    } else {
        k = 0.0, q = N;
    }
    s.a = 2.0 * J0 + M - N - 2.0 * k;  // power of cos(theta/2)
    s.b = 2.0 * k + N - M;             // power of -sin(theta/2)
    s.sign = std::fmod(k, 2.0) == 0.0 ? 1.0 : -1.0;
    s.logBinomial = std::log(sqrtBinomial(J0, q));
}

// log |d^J0_{N,M}(theta)| and its sign, from the single term of the Wigner sum.
struct StartValue {
    double log;  // -infinity for an exact zero
    double sign;
};

StartValue startValue(const DjmnSeries& s, double theta) {
    const double h = theta * 0.5;
    const double c = std::cos(h), si = -std::sin(h);
    double sign = s.sign;
    double log = s.logBinomial;
    // x^0 = 1 whatever x; a zero base to a positive power is an exact zero.
    if (s.a > 0.0) {
        log += s.a * std::log(std::fabs(c));
        if (c < 0.0 && std::fmod(s.a, 2.0) != 0.0) sign = -sign;
    }
    if (s.b > 0.0) {
        log += s.b * std::log(std::fabs(si));
        if (si < 0.0 && std::fmod(s.b, 2.0) != 0.0) sign = -sign;
    }
    return {log, sign};
}

}  // namespace

DjmnSeries djmnSeries(double N, double M, int count) {
    DjmnSeries s;
    s.N = N;
    s.M = M;
    s.J0 = std::fmax(std::fabs(N), std::fabs(M));
    s.count = count;
    if (count <= 0) return s;
    startFactors(s);
    const double NM = N * M, N2 = N * N, M2 = M * M;
    s.mid.assign(static_cast<std::size_t>(count), 0.0);
    s.back.assign(static_cast<std::size_t>(count), 0.0);
    s.up.assign(static_cast<std::size_t>(count), 0.0);
    for (int n = 1; n < count; ++n) {
        const double J = s.J0 + n;
        const double Jm = J - 1.0;
        const std::size_t u = static_cast<std::size_t>(n);
        // N M / (J (J - 1)) has J - 1 = 0 only for J0 = 0, where N = M = 0 and the factor is
        // cos theta itself (x - 0 is x to the bit, a signed zero included).
        s.mid[u] = Jm == 0.0 ? 0.0 : NM / (J * Jm);
        if (n >= 2) s.back[u] = std::sqrt((Jm * Jm - N2) * (Jm * Jm - M2)) / (Jm * (2.0 * J - 1.0));
        s.up[u] = J * (2.0 * J - 1.0) / std::sqrt((J * J - N2) * (J * J - M2));
    }
    return s;
}

void djmnRecursion(const DjmnSeries& s, double theta, double* d) {
    const int count = s.count;
    if (count <= 0) return;
    const StartValue start = startValue(s, theta);
    // d^J = y^J * 2^-scale.
    int scale = 0;
    if (start.log < kLogSmallest && std::isfinite(start.log))
        scale = static_cast<int>(std::ceil((kLogSmallest - start.log) / std::log(2.0)));
    double y2 = 0.0;  // y^(J-2); no level below J0
    double y1 = start.sign * std::exp(start.log + scale * std::log(2.0));
    d[0] = std::ldexp(y1, -scale);
    const double x = std::cos(theta);
    for (int n = 1; n < count; ++n) {
        const std::size_t u = static_cast<std::size_t>(n);
        double y = (x - s.mid[u]) * y1;
        if (n >= 2) y -= s.back[u] * y2;
        y *= s.up[u];
        y2 = y1;
        y1 = y;
        if (scale > 0 && std::fabs(y1) > kRescaleAbove) {
            const int down = scale < kRescale ? scale : kRescale;
            y1 = std::ldexp(y1, -down);
            y2 = std::ldexp(y2, -down);
            scale -= down;
        }
        d[n] = scale == 0 ? y1 : std::ldexp(y1, -scale);
    }
}

void djmnRecursion(double N, double M, double theta, int count, double* d) {
    djmnRecursion(djmnSeries(N, M, count), theta, d);
}

double djmnTextbook(double J, double N, double M, double theta) {
    const double J0 = std::fmax(std::fabs(N), std::fabs(M));
    if (J0 > J) return 0.0;
    const int count = static_cast<int>(J - J0) + 1;
    double buffer[1024];
    if (count > 1024) return std::nan("");
    djmnRecursion(N, M, theta, count, buffer);
    return buffer[count - 1];
}

}  // namespace velmorin
