// Wigner small-d function d^J_{N,M}(theta), explicit sum over k (Wigner's formula).
//
//   d^J_{N,M}(theta) = sum_k (-1)^k sqrt[(J+N)! (J-N)! (J+M)! (J-M)!]
//                      / [k! (J-N-k)! (J+M-k)! (k+N-M)!]
//                      * cos(theta/2)^(2J+M-N-2k) * (-sin(theta/2))^(2k+N-M)
//
// Factorials of half-integral arguments are Gamma(n + 1). The coefficients are formed in
// double, from the gamma values while every argument is small, from log-gamma as soon as
// one is large; the running sum is single precision, so near theta = pi/2 the result loses
// absolute accuracy as the alternating terms grow with J (about 0.1 at J = 26).

#include "angmom/djmn.h"

#include <cmath>
#include <string>

#include "driver/fatal.h"

namespace velmorin {

namespace {

// Above this gamma argument (n! with n > 16) the direct product would lose the coefficient
// to overflow and cancellation long before J = 26; the call then works with logarithms.
constexpr double kDirectGammaMax = 17.0;

// Largest J the tables ask for is 26; anything above 26.4 is a caller's error.
constexpr float kJLimit = 26.4f;

constexpr int kMaxTerms = 101;  // k = 0 .. 100; the a, b tests end the sum far earlier

// One factorial n!, with the mode switch of the call it belongs to.
struct Factorial {
    double value = 0;  // Gamma(n + 1), only when the argument is small
    double log = 0;    // ln Gamma(n + 1)
};

Factorial factorial(double n, bool& logMode) {
    const double x = n + 1.0;
    Factorial f;
    if (x <= kDirectGammaMax) {
        f.value = std::tgamma(x);
        f.log = std::log(f.value);
    } else {
        f.log = std::lgamma(x);
        logMode = true;
    }
    return f;
}

// Selection rule: a projection beyond J has no matrix element.
bool projectionOutside(double J, double m) { return std::fabs(m) > J; }

}  // namespace

float djmn(float J, float N, float M, float theta) {
    if (J > kJLimit) {
        throw FatalStop({FreeRecord{std::string(" stopped in DJMN, Ji>26")},
                         FreeRecord{std::string(" Ji="), J, std::string("  Ni="), N,
                                    std::string("  Mi="), M, std::string(" theta="), theta}});
    }

    const double j = J, n = N, m = M, th = theta;
    float sum = 0.0f;
    bool logMode = false;

    if (projectionOutside(j, m) || projectionOutside(j, n)) return 0.0f;

    // The outer factorials settle the mode: every inner argument is at most the largest.
    const Factorial jpm = factorial(j + m, logMode);
    const Factorial jmm = factorial(j - m, logMode);
    const Factorial jpn = factorial(j + n, logMode);
    const Factorial jmn = factorial(j - n, logMode);

    // The normalisation sqrt[(J+N)! (J-N)! (J+M)! (J-M)!], rounded to single precision in the
    // form the mode uses (half the log sum, or the root itself).
    const float halfLogNorm =
        logMode ? static_cast<float>(0.5 * (jpn.log + jmm.log + jpm.log + jmn.log)) : 0.0f;
    const float norm =
        logMode ? 0.0f
                : static_cast<float>(std::sqrt(jpn.value * jmm.value * jpm.value * jmn.value));

    const double h = th * 0.5;
    const double cosHalf = std::cos(h);
    const double minusSinHalf = -std::sin(h);
    for (int k = 0; k < kMaxTerms; ++k) {
        const double dk = k;
        const double a = j - dk - n;
        const double b = j - dk + m;
        const double c = dk - m + n;
        if (a < 0.0 || b < 0.0) break;
        if (c < 0.0) continue;

        const Factorial fa = factorial(a, logMode);
        const Factorial fb = factorial(b, logMode);
        const Factorial fc = factorial(c, logMode);
        const Factorial fk = factorial(dk, logMode);

        double coef;
        if (logMode) {
            const double t = fk.log + fc.log + fb.log + fa.log;
            const double sign = (k % 2 == 0) ? 1.0 : -1.0;
            coef = sign * std::exp(static_cast<double>(halfLogNorm) - t);
        } else {
            const double den = fk.value * fc.value * fb.value * fa.value;
            coef = (std::pow(-1.0, dk) / den) * static_cast<double>(norm);
        }

        // Both exponents are non-negative integers here, so a negative base is well defined.
        const float p1 = static_cast<float>(std::pow(cosHalf, 2.0 * j - 2.0 * dk - n + m));
        const double p2 = std::pow(minusSinHalf, 2.0 * dk - m + n);
        sum = static_cast<float>(static_cast<double>(sum) + p2 * static_cast<double>(p1) * coef);
    }
    return sum;
}

}  // namespace velmorin
