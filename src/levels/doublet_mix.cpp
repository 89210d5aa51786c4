// Intermediate-coupling mixing of the Omega = Lambda - 1/2 and Lambda + 1/2 basis functions of
// a doublet Pi state (Hill and Van Vleck); the same Lambda = 1 forms serve a doublet Delta:
//   a = sqrt((Z + Y - 2) / 2Z),  b = sqrt((Z - (Y - 2)) / 2Z),
//   Z = sqrt(4 (J + 1/2)^2 + Y (Y - 4)),  Y = A/B,  a^2 + b^2 = 1.
// Both routines take the same arguments and differ only in where Z is rounded: a uses the
// double Z in its numerator and the stored Z in its denominator, b the stored Z in both.

#include "levels/basis.h"

#include <cmath>

#include "levels/state_constants.h"

namespace velmorin {

namespace {

// At A = 2B and J = 1/2 both Omega functions are degenerate and Z vanishes with the
// numerator: the level has no coefficients rather than undefined ones.
bool degenerate_quotient(double num, double den) { return num == 0.0 && den == 0.0; }

double ratio_Y(const Spectra& sp, State s) {
    const levels_detail::StateConstants c = levels_detail::select_state(sp, s);
    return float(double(c.A) / double(c.B));
}

double unrounded_Z(double Y, float J) {
    const double Jh = double(J) + 0.5;
    return std::sqrt(4.0 * (Jh * Jh) + Y * (Y - 4.0));
}

}  // namespace

double DoubletMixA(const Spectra& sp, float J, State s) {
    const double Y = ratio_Y(sp, s);
    const double Z = unrounded_Z(Y, J);
    const double num = (Z + Y) - 2.0;
    const double den = 2.0 * double(float(Z));
    if (degenerate_quotient(num, den)) return 0.0;
    return std::sqrt(num / den);
}

double DoubletMixB(const Spectra& sp, float J, State s) {
    const double Y = ratio_Y(sp, s);
    const double Z = float(unrounded_Z(Y, J));
    const double num = Z - (Y - 2.0);
    const double den = 2.0 * Z;
    if (degenerate_quotient(num, den)) return 0.0;
    return std::sqrt(num / den);
}

}  // namespace velmorin
