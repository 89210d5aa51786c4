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

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "records/fatal.h"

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

// ---- The same sum on a grid of angles ------------------------------------------------------
//
// Nothing of the sum but the two powers depends on theta, and a power depends only on the angle
// and its exponent. The grid evaluation therefore forms the factorials and coefficients once per
// (J, N, M) and reads the powers from per-angle tables; every value still comes from the same
// function called with the same arguments as in djmn, and the running sum of each angle takes
// the same terms in the same order with the same roundings, so the results agree to the bit.

namespace {

// Factorials n!, n = 0, 1/2, 1, ..., 53: every argument the sum meets for J <= 26.4 (at most 2J).
constexpr int kFactorialHalfSteps = 2 * kDjmnMaxExponent + 1;

struct MemoFactorial {
    Factorial f;
    bool large = false;  // the argument switches the call to logarithms
};

const std::array<MemoFactorial, kFactorialHalfSteps>& factorialTable() {
    static const std::array<MemoFactorial, kFactorialHalfSteps> table = [] {
        std::array<MemoFactorial, kFactorialHalfSteps> t{};
        for (int i = 0; i < kFactorialHalfSteps; ++i) t[i].f = factorial(i * 0.5, t[i].large);
        return t;
    }();
    return table;
}

// factorial(n, logMode) from the table when n is one of its arguments (n = i / 2 exactly, so
// the gamma argument n + 1 is the one the table entry was formed from), else directly.
Factorial memoFactorial(double n, bool& logMode) {
    const double twice = n * 2.0;
    if (twice >= 0.0 && twice < kFactorialHalfSteps && twice == std::trunc(twice)) {
        const MemoFactorial& m = factorialTable()[static_cast<std::size_t>(twice)];
        if (m.large) logMode = true;
        return m.f;
    }
    return factorial(n, logMode);
}

// (-1.0)^k through the real power function, k = 0 .. 100.
const std::array<double, kMaxTerms>& signTable() {
    static const std::array<double, kMaxTerms> table = [] {
        std::array<double, kMaxTerms> t{};
        for (int k = 0; k < kMaxTerms; ++k) t[k] = std::pow(-1.0, static_cast<double>(k));
        return t;
    }();
    return table;
}

// One term of the sum: its coefficient and the exponents of cos(h) and -sin(h), with their
// rows in the power tables (-1 when the exponent is not a tabulated whole number).
struct Term {
    double coef;
    double e1, e2;
    int row1, row2;
};

int powerRow(double e, int maxE) {
    if (e >= 0.0 && e <= maxE && e == std::trunc(e)) return static_cast<int>(e);
    return -1;
}

// The theta-independent part of the sum: the coefficient and the two exponents of every term,
// in the order of k; returns the number of terms. fact(n, logMode) gives n! (and switches the
// call to logarithms), sign(k) gives (-1.0)^k from the real power function.
template <class Fact, class Sign>
int smallDTerms(double j, double n, double m, int maxE, const Fact& fact, const Sign& sign, Term* terms) {
    // The outer factorials settle the mode: every inner argument is at most the largest.
    bool logMode = false;
    const Factorial jpm = fact(j + m, logMode);
    const Factorial jmm = fact(j - m, logMode);
    const Factorial jpn = fact(j + n, logMode);
    const Factorial jmn = fact(j - n, logMode);

    // The normalisation sqrt[(J+N)! (J-N)! (J+M)! (J-M)!], rounded to single precision in the
    // form the mode uses (half the log sum, or the root itself).
    const float halfLogNorm =
        logMode ? static_cast<float>(0.5 * (jpn.log + jmm.log + jpm.log + jmn.log)) : 0.0f;
    const float norm =
        logMode ? 0.0f
                : static_cast<float>(std::sqrt(jpn.value * jmm.value * jpm.value * jmn.value));

    int count = 0;
    for (int k = 0; k < kMaxTerms; ++k) {
        const double dk = k;
        const double a = j - dk - n;
        const double b = j - dk + m;
        const double c = dk - m + n;
        if (a < 0.0 || b < 0.0) break;
        if (c < 0.0) continue;

        const Factorial fa = fact(a, logMode);
        const Factorial fb = fact(b, logMode);
        const Factorial fc = fact(c, logMode);
        const Factorial fk = fact(dk, logMode);

        double coef;
        if (logMode) {
            const double t = fk.log + fc.log + fb.log + fa.log;
            const double sign = (k % 2 == 0) ? 1.0 : -1.0;
            coef = sign * std::exp(static_cast<double>(halfLogNorm) - t);
        } else {
            const double den = fk.value * fc.value * fb.value * fa.value;
            coef = (sign(k) / den) * static_cast<double>(norm);
        }

        Term& term = terms[count++];
        term.coef = coef;
        term.e1 = 2.0 * j - 2.0 * dk - n + m;
        term.e2 = 2.0 * dk - m + n;
        term.row1 = powerRow(term.e1, maxE);
        term.row2 = powerRow(term.e2, maxE);
    }
    return count;
}

[[noreturn]] void stopAboveLimit(float J, float N, float M, float theta) {
    throw FatalStop({FreeRecord{std::string(" stopped in DJMN, Ji>26")},
                     FreeRecord{std::string(" Ji="), J, std::string("  Ni="), N,
                                std::string("  Mi="), M, std::string(" theta="), theta}});
}

// The exponents of djmn itself are taken as they come: no power table.
constexpr int kNoPowerTable = -1;

// Angles summed side by side: the running sums of a block stay in registers or L1, and the
// angles are independent, so the block order changes nothing.
constexpr int kAngleBlock = 64;

}  // namespace

float djmn(float J, float N, float M, float theta) {
    if (J > kJLimit) stopAboveLimit(J, N, M, theta);
    const double j = J, n = N, m = M, th = theta;
    if (projectionOutside(j, m) || projectionOutside(j, n)) return 0.0f;

    std::array<Term, kMaxTerms> terms;
    const int nterms = smallDTerms(
        j, n, m, kNoPowerTable, factorial, [](int k) { return std::pow(-1.0, static_cast<double>(k)); },
        terms.data());
    const double h = th * 0.5;
    const double cosHalf = std::cos(h);
    const double minusSinHalf = -std::sin(h);
    float sum = 0.0f;
    for (int t = 0; t < nterms; ++t) {
        const Term& term = terms[static_cast<std::size_t>(t)];
        // Both exponents are non-negative integers here, so a negative base is well defined.
        const float p1 = static_cast<float>(std::pow(cosHalf, term.e1));
        const double p2 = std::pow(minusSinHalf, term.e2);
        sum = static_cast<float>(static_cast<double>(sum) + p2 * static_cast<double>(p1) * term.coef);
    }
    return sum;
}

DjmnPowers::DjmnPowers(const float* theta, int nangles, int maxExponent)
    : n_(std::max(nangles, 0)), maxE_(std::clamp(maxExponent, 0, kDjmnMaxExponent)) {
    const std::size_t n = static_cast<std::size_t>(n_);
    const std::size_t rows = static_cast<std::size_t>(maxE_) + 1;
    theta_.assign(theta, theta + n);
    cosHalf_.resize(n);
    minusSinHalf_.resize(n);
    cosPow_.resize(rows * n);
    sinPow_.resize(rows * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double th = theta_[i];
        const double h = th * 0.5;
        const double cosHalf = std::cos(h);
        const double minusSinHalf = -std::sin(h);
        cosHalf_[i] = cosHalf;
        minusSinHalf_[i] = minusSinHalf;
        for (std::size_t e = 0; e < rows; ++e) {
            cosPow_[e * n + i] = static_cast<float>(std::pow(cosHalf, static_cast<double>(e)));
            sinPow_[e * n + i] = std::pow(minusSinHalf, static_cast<double>(e));
        }
    }
}

void djmnGrid(float J, float N, float M, const DjmnPowers& powers, float* out,
              std::ptrdiff_t stride) {
    const int nang = powers.nangles();
    if (nang == 0) return;
    if (J > kJLimit) stopAboveLimit(J, N, M, powers.theta(0));

    const double j = J, n = N, m = M;
    if (projectionOutside(j, m) || projectionOutside(j, n)) {
        for (int i = 0; i < nang; ++i) out[i * stride] = 0.0f;
        return;
    }

    std::array<Term, kMaxTerms> terms;
    const int nterms = smallDTerms(
        j, n, m, powers.maxExponent(), memoFactorial,
        [](int k) { return signTable()[static_cast<std::size_t>(k)]; }, terms.data());

    std::array<float, kAngleBlock> sum;
    for (int i0 = 0; i0 < nang; i0 += kAngleBlock) {
        const int nb = std::min(kAngleBlock, nang - i0);
        std::fill(sum.begin(), sum.begin() + nb, 0.0f);
        for (int t = 0; t < nterms; ++t) {
            const Term& term = terms[static_cast<std::size_t>(t)];
            const double coef = term.coef;
            if (term.row1 >= 0 && term.row2 >= 0) {
                const float* p1 = powers.cosPower(term.row1) + i0;
                const double* p2 = powers.minusSinPower(term.row2) + i0;
                for (int i = 0; i < nb; ++i) {
                    sum[i] = static_cast<float>(static_cast<double>(sum[i]) +
                                                p2[i] * static_cast<double>(p1[i]) * coef);
                }
            } else {
                // An exponent outside the tables: the powers as djmn forms them.
                for (int i = 0; i < nb; ++i) {
                    const float p1 = static_cast<float>(std::pow(powers.cosHalf(i0 + i), term.e1));
                    const double p2 = std::pow(powers.minusSinHalf(i0 + i), term.e2);
                    sum[i] = static_cast<float>(static_cast<double>(sum[i]) +
                                                p2 * static_cast<double>(p1) * coef);
                }
            }
        }
        for (int i = 0; i < nb; ++i) out[(i0 + i) * stride] = sum[i];
    }
}

void djmnGrid(float J, float N, float M, const float* theta, int nangles, float* out) {
    if (nangles <= 0) return;
    if (J > kJLimit) stopAboveLimit(J, N, M, theta[0]);
    // Exponents reach 2J at most; a J outside the valid range gets the smallest table.
    const double twoJ = 2.0 * static_cast<double>(J);
    const int maxE = (twoJ >= 0.0) ? static_cast<int>(std::min(twoJ, double(kDjmnMaxExponent))) : 0;
    const DjmnPowers powers(theta, nangles, maxE);
    djmnGrid(J, N, M, powers, out, 1);
}

}  // namespace velmorin
