// Wigner small-d function d^J_{N,M}(theta).
#pragma once

#include <cstddef>
#include <vector>

namespace velmorin {

// d^J_{N,M}(theta) for 0 <= J <= 26 (J above 26.4 is a fatal stop); 0 for |N| > J or |M| > J.
float djmn(float J, float N, float M, float theta);

// Highest power of cos(theta/2) or sin(theta/2) a small-d sum with J <= 26.4 can ask for: both
// exponents are at most 2J.
inline constexpr int kDjmnMaxExponent = 53;

// The theta-dependent factors of the small-d sum on a grid of angles: cos(h)^e, rounded to
// single precision as the sum uses it, and (-sin(h))^e, h = theta / 2, for e = 0 .. maxExponent.
// Formed once, they serve every (J, N, M) evaluated on the grid.
class DjmnPowers {
public:
    DjmnPowers(const float* theta, int nangles, int maxExponent);

    int nangles() const { return n_; }
    int maxExponent() const { return maxE_; }
    float theta(int i) const { return theta_[static_cast<std::size_t>(i)]; }
    double cosHalf(int i) const { return cosHalf_[static_cast<std::size_t>(i)]; }
    double minusSinHalf(int i) const { return minusSinHalf_[static_cast<std::size_t>(i)]; }
    // Row e of each table, one entry per angle (angles contiguous).
    const float* cosPower(int e) const { return cosPow_.data() + rowOffset(e); }
    const double* minusSinPower(int e) const { return sinPow_.data() + rowOffset(e); }

private:
    std::size_t rowOffset(int e) const {
        return static_cast<std::size_t>(e) * static_cast<std::size_t>(n_);
    }

    int n_, maxE_;
    std::vector<float> theta_;
    std::vector<double> cosHalf_, minusSinHalf_;
    std::vector<float> cosPow_;   // (maxExponent + 1) rows of n
    std::vector<double> sinPow_;  // (maxExponent + 1) rows of n
};

// out[i] = djmn(J, N, M, theta[i]) bit for bit, i = 0 .. nangles - 1: the factorials and term
// coefficients are formed once for the whole grid, the powers once per angle and exponent.
// J above 26.4 is the same fatal stop as djmn's at theta[0]; no angles, no stop.
void djmnGrid(float J, float N, float M, const float* theta, int nangles, float* out);

// The same on a prepared grid, out[i * stride] for every angle i of powers; a fatal stop names
// the grid's first angle. Allocates nothing.
void djmnGrid(float J, float N, float M, const DjmnPowers& powers, float* out,
              std::ptrdiff_t stride = 1);

// Textbook model: d^J_{N,M}(theta) for J = J0, J0 + 1, ..., J0 + count - 1 into d[0 .. count),
// J0 = max(|N|, |M|), in double by the recursion in J; accurate to a few units of the last
// place of a double for every J up to 301. N - M must be whole.
void djmnRecursion(double N, double M, double theta, int count, double* d);

// The parts of that recursion that do not depend on theta, formed once for every angle: the
// start's powers and binomial, and the three factors of each step.
struct DjmnSeries {
    double N = 0.0, M = 0.0, J0 = 0.0;
    int count = 0;
    double a = 0.0, b = 0.0, sign = 1.0, logBinomial = 0.0;
    std::vector<double> mid, back, up;  // N M / (J (J - 1)), the d^(J-2) factor, the d^J divisor
};
DjmnSeries djmnSeries(double N, double M, int count);
void djmnRecursion(const DjmnSeries& series, double theta, double* d);

// One value of the same recursion; 0 for |N| > J or |M| > J.
double djmnTextbook(double J, double N, double M, double theta);

}  // namespace velmorin
