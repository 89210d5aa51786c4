// The small-d values of the textbook model against evaluations that share nothing with the
// recursion: Wigner's sum at theta = pi/2 with exact integer binomials, where every power of
// cos and sin is 2^-J and the sum is an integer; other angles from those values through
// d(theta) = i^(M-N) sum_m d_{Nm}(pi/2) d_{Mm}(pi/2) e^{-i m theta} (a rotation about y is one
// about z between two quarter turns); and at low J the sum itself in long double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "angmom/djmn.h"

using velmorin::djmnTextbook;

namespace {

// Non-negative integers of any size, base 2^32, as the binomial sums need.
struct Big {
    std::vector<std::uint32_t> w;  // least significant first, no leading zeros

    static Big of(std::uint32_t v) {
        Big b;
        if (v) b.w.push_back(v);
        return b;
    }
    void mul(std::uint32_t m) {
        std::uint64_t carry = 0;
        for (std::uint32_t& x : w) {
            const std::uint64_t t = std::uint64_t(x) * m + carry;
            x = std::uint32_t(t);
            carry = t >> 32;
        }
        if (carry) w.push_back(std::uint32_t(carry));
        trim();
    }
    void div(std::uint32_t d) {  // exact in every use here
        std::uint64_t rem = 0;
        for (std::size_t i = w.size(); i-- > 0;) {
            const std::uint64_t cur = (rem << 32) | w[i];
            w[i] = std::uint32_t(cur / d);
            rem = cur % d;
        }
        trim();
    }
    void trim() {
        while (!w.empty() && w.back() == 0) w.pop_back();
    }
    friend int compare(const Big& a, const Big& b) {
        if (a.w.size() != b.w.size()) return a.w.size() < b.w.size() ? -1 : 1;
        for (std::size_t i = a.w.size(); i-- > 0;)
            if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
        return 0;
    }
    void add(const Big& b) {
        if (w.size() < b.w.size()) w.resize(b.w.size(), 0);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            const std::uint64_t t = std::uint64_t(w[i]) + (i < b.w.size() ? b.w[i] : 0) + carry;
            w[i] = std::uint32_t(t);
            carry = t >> 32;
        }
        if (carry) w.push_back(std::uint32_t(carry));
    }
    void sub(const Big& b) {  // *this >= b
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            std::int64_t t = std::int64_t(w[i]) - (i < b.w.size() ? b.w[i] : 0) - borrow;
            borrow = t < 0;
            if (t < 0) t += std::int64_t(1) << 32;
            w[i] = std::uint32_t(t);
        }
        trim();
    }
    long double logValue() const {  // natural log; -inf for 0
        if (w.empty()) return -INFINITY;
        long double m = 0;
        const std::size_t top = w.size();
        const std::size_t from = top >= 3 ? top - 3 : 0;
        for (std::size_t i = top; i-- > from;) m = m * 4294967296.0L + w[i];
        return std::log(m) + (long double)(from * 32) * std::log(2.0L);
    }
};

// C(n, k).
Big binomial(int n, int k) {
    Big c = Big::of(1);
    for (int i = 0; i < k; ++i) {
        c.mul(std::uint32_t(n - i));
        c.div(std::uint32_t(i + 1));
    }
    return c;
}

// d^J_{N,M}(pi/2) from Wigner's sum: cos(pi/4)^a (-sin(pi/4))^b = (-1)^b 2^-J with a + b = 2J, so
// d = 2^-J sqrt((J+N)!(J-N)!/((J+M)!(J-M)!)) sum_k (-1)^(k+N-M) C(J+M, k) C(J-M, J-N-k).
// Successive terms t_k = C(J+M, k) C(J-M, J-N-k) are whole numbers in the exact ratio
// (J+M-k)(J-N-k) / ((k+1)(k+1-M+N)).
long double exactQuarterTurn(double J, double N, double M) {
    if (std::fabs(N) > J || std::fabs(M) > J) return 0;
    const int jp = int(std::lround(J + M)), jm = int(std::lround(J - M)), top = int(std::lround(J - N));
    const int first = std::max(0, top - jm), last = std::min(jp, top);
    Big plus, minus;
    const int parity = int(std::lround(N - M + 1000)) % 2;
    Big t = binomial(jp, first);
    {
        const Big c = binomial(jm, top - first);
        Big prod;
        for (std::size_t i = 0; i < c.w.size(); ++i) {
            Big part = t;
            part.mul(c.w[i]);
            part.w.insert(part.w.begin(), i, 0);
            part.trim();
            prod.add(part);
        }
        t = prod;
    }
    for (int k = first; k <= last; ++k) {
        ((k + parity) % 2 == 0 ? plus : minus).add(t);
        if (k == last) break;
        t.mul(std::uint32_t(jp - k) * std::uint32_t(top - k));
        t.div(std::uint32_t(k + 1) * std::uint32_t(jm - top + k + 1));
    }
    const int cmp = compare(plus, minus);
    if (cmp == 0) return 0;
    Big S = cmp > 0 ? plus : minus;
    S.sub(cmp > 0 ? minus : plus);
    auto lnFact = [](double n) { return std::lgamma((long double)n + 1.0L); };
    const long double logRatio = lnFact(J + N) + lnFact(J - N) - lnFact(J + M) - lnFact(J - M);
    const long double value = std::exp(0.5L * logRatio - (long double)J * std::log(2.0L) + S.logValue());
    return cmp > 0 ? value : -value;
}

// Every value d^J_{N,m}(pi/2), m = -J .. J.
std::vector<long double> quarterTurnRow(double J, double N) {
    std::vector<long double> row;
    for (double m = -J; m <= J + 0.25; m += 1.0) {
        row.push_back(exactQuarterTurn(J, N, m));
    }
    return row;
}

// d^J_{N,M}(theta) from the two rows of quarter-turn values.
long double fromQuarterTurns(double J, double N, double M, double theta, const std::vector<long double>& rowN,
                             const std::vector<long double>& rowM) {
    std::complex<long double> sum = 0;
    for (std::size_t i = 0; i < rowN.size(); ++i) {
        const long double m = -J + double(i);
        sum += rowN[i] * rowM[i] * std::polar(1.0L, -m * (long double)theta);
    }
    const long double e = M - N;  // i^e
    sum *= std::polar(1.0L, e * std::acos(-1.0L) / 2.0L);
    EXPECT_NEAR(double(sum.imag()), 0.0, 1e-13);
    return sum.real();
}

// Wigner's sum in long double, for low J where its alternating terms are still small.
long double wignerSum(double J, double N, double M, double theta) {
    if (std::fabs(N) > J || std::fabs(M) > J) return 0;
    auto f = [](double n) { return std::tgamma((long double)n + 1.0L); };
    const long double h = theta / 2.0L;
    long double sum = 0;
    for (int k = 0; k <= 200; ++k) {
        const double a = J - k - N, b = J - k + M, c = k - M + N;
        if (a < 0 || b < 0) break;
        if (c < 0) continue;
        const long double coef = std::sqrt(f(J + N) * f(J - N) * f(J + M) * f(J - M)) / (f(k) * f(a) * f(b) * f(c));
        sum += (k % 2 ? -1.0L : 1.0L) * coef * std::pow(std::cos(h), 2 * J + M - N - 2 * k) *
               std::pow(-std::sin(h), 2 * k + N - M);
    }
    return sum;
}

// Within float rounding: what a single-precision table stores is the correctly rounded value or
// its neighbour. The double itself is good to 1e-11 of the scale 1 of the values; below 1e-14
// the quarter turn (pi/2 in double, not exactly pi/2) and the Fourier sum are not exact enough
// to judge, and such values add nothing to a single-precision sum.
void expectFloatAccurate(double got, long double exact, const char* what) {
    EXPECT_NEAR(got, double(exact), 1e-11) << what;
    const float stored = float(got), rounded = float(exact);
    EXPECT_LE(std::fabs(double(stored) - double(rounded)),
              std::fabs(std::nextafter(rounded, 2.0f) - rounded) + 1e-14)
        << what << ": " << got << " against " << double(exact);
}

TEST(DjmnTextbook, ClosedFormsAtLowJ) {
    for (double theta : {0.0, 0.3, 1.2, double(3.1415927f)}) {
        EXPECT_DOUBLE_EQ(djmnTextbook(0, 0, 0, theta), 1.0);
        EXPECT_NEAR(djmnTextbook(1, 1, 0, theta), -std::sin(theta) / std::sqrt(2.0), 1e-15);
        EXPECT_NEAR(djmnTextbook(1, 0, 1, theta), std::sin(theta) / std::sqrt(2.0), 1e-15);
        EXPECT_NEAR(djmnTextbook(0.5, 0.5, -0.5, theta), -std::sin(theta / 2), 1e-15);
        EXPECT_NEAR(djmnTextbook(0.5, 0.5, 0.5, theta), std::cos(theta / 2), 1e-15);
        EXPECT_NEAR(djmnTextbook(2, 0, 0, theta), 1.5 * std::cos(theta) * std::cos(theta) - 0.5, 1e-15);
        EXPECT_EQ(djmnTextbook(3, 4, 0, theta), 0.0);
        EXPECT_EQ(djmnTextbook(3, 0, -4, theta), 0.0);
    }
}

TEST(DjmnTextbook, WignerSumUpToJ20) {
    for (double J = 0; J <= 20.6; J += 2.5)
        for (double N : {-J, -1.0, 0.0, 0.5, 1.0, 2.5, 3.0})
            for (double M = -J; M <= J + 0.25; M += std::fmax(1.0, std::floor(J / 3))) {
                if (std::fmod(std::fabs(N - M), 1.0) != 0.0 || std::fabs(N) > J) continue;
                for (double theta : {0.1, 0.9, 1.5707963, 2.4, 3.0}) {
                    SCOPED_TRACE(::testing::Message() << "J " << J << " N " << N << " M " << M << " theta " << theta);
                    EXPECT_NEAR(djmnTextbook(J, N, M, theta), double(wignerSum(J, N, M, theta)), 1e-12);
                }
            }
}

TEST(DjmnTextbook, ExactQuarterTurnUpToJ301) {
    struct Case {
        double J, N;
    };
    for (const Case c : {Case{26, 0}, Case{50, 1}, Case{150.5, 0.5}, Case{300, 0}, Case{301, 1}, Case{299.5, 2.5}}) {
        for (double M = -c.J; M <= c.J + 0.25; M += 7.0) {
            SCOPED_TRACE(::testing::Message() << "J " << c.J << " N " << c.N << " M " << M);
            expectFloatAccurate(djmnTextbook(c.J, c.N, M, M_PI / 2), exactQuarterTurn(c.J, c.N, M), "pi/2");
        }
    }
}

TEST(DjmnTextbook, OtherAnglesFromQuarterTurnsUpToJ301) {
    struct Case {
        double J, N, M;
    };
    for (const Case c : {Case{7, 1, -2}, Case{60, 0, 3}, Case{150, 1, 0}, Case{300.5, 0.5, -120.5},
                         Case{301, 1, 290}, Case{301, 0, 0}}) {
        const std::vector<long double> rowN = quarterTurnRow(c.J, c.N), rowM = quarterTurnRow(c.J, c.M);
        for (float theta : {0.0f, 0.031733595f, 0.5f, 1.3962634f, 2.0f, 3.0f, 3.1415927f}) {
            SCOPED_TRACE(::testing::Message() << "J " << c.J << " N " << c.N << " M " << c.M << " theta " << theta);
            expectFloatAccurate(djmnTextbook(c.J, c.N, c.M, theta), fromQuarterTurns(c.J, c.N, c.M, theta, rowN, rowM),
                                "theta");
        }
    }
}

}  // namespace
