#include <gtest/gtest.h>

#include <cmath>

#include "levels/lineshape.h"
#include "levels_fixtures.h"

namespace velmorin {
namespace {

using testing::both_states;
using testing::make_spectra;
using testing::singlet_sigma;

const double kPi = 3.14159265358979323846;

// Rigid states with B = 0: every transition lies at nu0 = Te.
Spectra line_at(float nu0) { return both_states(singlet_sigma(0), nu0); }

Broad lorentzian(float dnu) {
    Broad br;
    br.ifano = 0, br.dnu = dnu;
    return br;
}

Broad fano(float q, float g) {
    Broad br;
    br.ifano = 1, br.q = q, br.g = g;
    return br;
}

Complex32 shape(const Spectra& sp, const Broad& br, float nu) {
    Complex32 L{-7.0f, -7.0f};
    LineShape(sp, br, nu, 3, 1, 1, 4, -1, 1, L);
    return L;
}

double norm2(Complex32 z) { return double(z.re) * z.re + double(z.im) * z.im; }

// n / (c + i d) from the exact quotient in long double, rounded to single precision.
Complex32 exact_quotient(double n, double c, double d) {
    const long double den = (long double)c * c + (long double)d * d;
    return {float(n * (long double)c / den), float(-n * (long double)d / den)};
}

TEST(LineShape, LorentzianAtLineCentre) {
    for (float dnu : {0.01f, 0.5f, 3.0f, 250.0f}) {
        const Complex32 L = shape(line_at(21000.5f), lorentzian(dnu), 21000.5f);
        EXPECT_EQ(L.re, 0.0f) << dnu;
        EXPECT_NEAR(L.im, std::sqrt(dnu / (2 * kPi)) / (dnu / 2.0), 1e-6 * L.im) << dnu;
        EXPECT_NEAR(norm2(L), 2 / (kPi * dnu), 3e-6 * norm2(L)) << dnu;
    }
}

TEST(LineShape, LorentzianHasUnitArea) {
    for (float dnu : {0.25f, 2.0f}) {
        const float nu0 = 1000.0f, step = dnu / 64, reach = 5000 * dnu;
        const Spectra sp = line_at(nu0);
        double area = 0, prev = norm2(shape(sp, lorentzian(dnu), nu0 - reach));
        for (int i = 1; i <= int(2 * reach / step); ++i) {
            const double cur = norm2(shape(sp, lorentzian(dnu), nu0 - reach + i * step));
            area += (prev + cur) * step / 2;
            prev = cur;
        }
        const double tails = 1 - 2 / kPi * std::atan(reach / (dnu / 2.0));
        EXPECT_NEAR(area + tails, 1.0, 2e-5) << dnu;
    }
}

// Far wings: the real part has the sign of nu - nu0 and falls as 1/delta, the imaginary part
// stays positive and falls as 1/delta^2.
TEST(LineShape, LorentzianWings) {
    const float dnu = 1.5f, nu0 = 5000.0f;
    const double n = std::sqrt(dnu / (2 * kPi));
    for (float delta : {-400.0f, -60.0f, 60.0f, 400.0f}) {
        const Complex32 L = shape(line_at(nu0), lorentzian(dnu), nu0 + delta);
        EXPECT_EQ(std::signbit(L.re), delta < 0) << delta;
        EXPECT_GT(L.im, 0.0f) << delta;
        EXPECT_NEAR(L.re * delta / n, 1.0, 1e-3) << delta;
        EXPECT_NEAR(L.im * delta * delta / (n * dnu / 2), 1.0, 1e-3) << delta;
    }
}

// |F|^2 = (eps + q)^2 / (eps^2 + 1): zero at eps = -q, tending to 1 in the wings.
TEST(LineShape, FanoProfile) {
    struct Case { float q, g, eps; };
    const Case cases[] = {{0, 2, 0}, {0, 2, 1}, {0, 2, -3}, {2.5f, 0.5f, -2.5f}, {2.5f, 0.5f, 0},
                          {-1, 4, 1}, {-1, 4, 10}, {10, 1, -10}, {1, -2, 3}};
    const float nu0 = 30000.0f;
    for (const Case& c : cases) {
        const Complex32 F = shape(line_at(nu0), fano(c.q, c.g), nu0 + c.eps * c.g);
        const double expected = std::pow(c.eps + c.q, 2) / (c.eps * c.eps + 1);
        EXPECT_NEAR(norm2(F), expected, 1e-5 * (1 + expected)) << "q " << c.q << " eps " << c.eps;
        if (c.eps == -c.q) {
            EXPECT_TRUE(F.re == 0 && F.im == 0) << "Fano minimum, q " << c.q;
        }
    }
    for (float delta : {-1e5f, 1e5f}) {
        const Complex32 F = shape(line_at(nu0), fano(3, 0.7f), nu0 + delta);
        EXPECT_NEAR(F.re, 1.0, 1e-4) << delta;
        EXPECT_NEAR(F.im, 0.0, 1e-4) << delta;
    }
}

// Bit-exact factors: the centre nu0 and the numerator stored in single precision, the Fano
// numerator from the unrounded delta, the denominator from the stored delta.
TEST(LineShape, StoredValuesAndQuotient) {
    // A centre near 0 with wavenumbers far from it (delta needs more than 24 bits), and a
    // centre near 16384 cm-1 that is not a single-precision value before it is stored.
    struct Case { float Te, nu_first, nu_step; };
    const Case cases[] = {{0.1234567f, -8.25f, 0.7373f}, {16384.3f, 16383.9f, 0.00137f}};
    int delta_sensitive = 0, centre_sensitive = 0, numerator_sensitive = 0;
    for (const Case& c : cases) {
        const Spectra sp = make_spectra(singlet_sigma(0.37f), singlet_sigma(0.21f), c.Te);
        const double unrounded = double(float(0.21f * 20.0)) - double(float(0.37f * 12.0)) + double(c.Te);
        const double nu0 = float(unrounded);
        for (int i = 0; i < 300; ++i) {
            const float nu = float(c.nu_first + i * double(c.nu_step));
            const double delta = double(nu) - nu0;

            const float h = 0.37f / 2;
            const double n_unrounded = std::sqrt(double(h) * double(0.31830987f));
            const float n = float(n_unrounded);
            Complex32 L;
            LineShape(sp, lorentzian(0.37f), nu, 3, 1, 1, 4, -1, 1, L);
            const Complex32 e = exact_quotient(n, float(delta), -h);
            EXPECT_EQ(L.re, e.re) << nu;
            EXPECT_EQ(L.im, e.im) << nu;
            const Complex32 wide_n = exact_quotient(n_unrounded, float(delta), -h);
            numerator_sensitive += wide_n.re != e.re || wide_n.im != e.im;
            const Complex32 wide_centre = exact_quotient(n, float(double(nu) - unrounded), -h);
            centre_sensitive += wide_centre.re != e.re || wide_centre.im != e.im;

            const float q = -1.7f, g = 0.29f;
            const float nF = float(double(g) * (delta / g + q));
            Complex32 F;
            LineShape(sp, fano(q, g), nu, 3, 1, 1, 4, -1, 1, F);
            const Complex32 eF = exact_quotient(nF, float(delta), -g);
            EXPECT_EQ(F.re, eF.re) << nu;
            EXPECT_EQ(F.im, eF.im) << nu;
            delta_sensitive += nF != float(double(g) * (double(float(delta)) / g + q));
        }
    }
    EXPECT_GT(numerator_sensitive, 0) << "no wavenumber where the stored Lorentzian numerator matters";
    EXPECT_GT(centre_sensitive, 0) << "no wavenumber where the stored centre matters";
    EXPECT_GT(delta_sensitive, 0) << "no wavenumber where the unrounded delta matters";
}

TEST(LineShape, OtherModelsLeaveTheResultUntouched) {
    for (int ifano : {2, -1, 7}) {
        Broad br = lorentzian(1.0f);
        br.ifano = ifano;
        Complex32 z{0.25f, -3.5f};
        LineShape(line_at(100.0f), br, 100.0f, 3, 1, 1, 4, -1, 1, z);
        EXPECT_EQ(z.re, 0.25f);
        EXPECT_EQ(z.im, -3.5f);
    }
}

}  // namespace
}  // namespace velmorin
