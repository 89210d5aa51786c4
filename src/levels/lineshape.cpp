// Complex amplitude factor of one transition at photon wavenumber nu:
//   Lorentzian  L = sqrt(dnu / 2 pi) / (delta - i dnu/2),  |L|^2 of unit area and FWHM dnu;
//   Fano        F = (delta + q g) / (delta - i g),          |F|^2 = (eps + q)^2 / (eps^2 + 1),
// delta = nu - nu0, eps = delta / g.

#include "levels/lineshape.h"

#include <cmath>

#include "levels/energy.h"

namespace velmorin {

namespace {

constexpr float kOneOverPi = 0.31830987f;

// The real n divided by c + i d by Smith's method, which scales by the larger part of the
// denominator and so cannot overflow in c^2 + d^2; both parts rounded to single precision.
Complex32 real_over_complex(double n, double c, double d) {
    double re, im;
    if (std::fabs(c) >= std::fabs(d)) {
        const double r = d / c;
        const double den = c + d * r;
        re = n / den;
        im = -(n * r) / den;
    } else {
        const double r = c / d;
        const double den = c * r + d;
        re = (n * r) / den;
        im = -n / den;
    }
    return {float(re), float(im)};
}

}  // namespace

void LineShape(const Spectra& sp, const Broad& br, float nu, float Ji, float pi, float ki, float Jf,
               float pf, float kf, Complex32& result) {
    LineShapeAt(br, nu, float(TransNu(sp, Ji, pi, ki, Jf, pf, kf)), result);
}

void LineShapeAt(const Broad& br, float nu, float nu0, Complex32& result) {
    const double delta = double(nu) - double(nu0);

    if (br.ifano == 0) {
        const float h = float(double(br.dnu) * 0.5);  // half width
        const float n = float(std::sqrt(double(h) * double(kOneOverPi)));
        result = real_over_complex(n, float(delta), -double(h));
    } else if (br.ifano == 1) {
        const double g = br.g;
        const float n = float(g * (delta / g + double(br.q)));  // the unrounded delta
        result = real_over_complex(n, float(delta), -g);
    }
    // any other model: the caller's value stands
}

}  // namespace velmorin

namespace velmorin {

Complex64 LineShapeExact(const Broad& br, float nu, float nu0) {
    const double delta = double(nu) - double(nu0);
    double n, d;
    if (br.ifano == 0) {
        const double h = double(br.dnu) * 0.5;
        n = std::sqrt(h / 3.141592653589793);
        d = -h;
    } else if (br.ifano == 1) {
        n = delta + double(br.q) * double(br.g);
        d = -double(br.g);
    } else {
        return {};
    }
    // n / (delta + i d) by Smith's method.
    const double c = delta;
    if (std::fabs(c) >= std::fabs(d)) {
        const double r = d / c, den = c + d * r;
        return {n / den, -(n * r) / den};
    }
    const double r = c / d, den = c * r + d;
    return {(n * r) / den, -n / den};
}

}  // namespace velmorin
