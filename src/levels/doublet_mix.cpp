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

// Textbook model (Hill and Van Vleck, Phys. Rev. 32, 250 (1928), for any Lambda): with
// X = sqrt(4 (J + 1/2)^2 + Lambda^2 Y (Y - 4)), Y = A/B,
//   a^2 = (X + Lambda (Y - 2)) / 2X,  b^2 = (X - Lambda (Y - 2)) / 2X.
// At the lowest J = Lambda - 1/2 the state has one level, on Omega = Lambda - 1/2 alone: it is
// the lower root (F1: a = 1) when Y >= 2 and the upper one (F2, which is -b |Lambda - 1/2>
// + a |Lambda + 1/2>: b = 1) when Y < 2; X = Lambda |Y - 2| there, and the exact values
// replace quotients that would leave a few 1e-8 on the projection that does not exist.
DoubletMixing DoubletMixHVV(const Spectra& sp, float J, State s) {
    const levels_detail::StateConstants c = levels_detail::select_state(sp, s);
    const double L = c.Lambda;
    const double Y = double(c.A) / double(c.B);
    if (double(J) == L - 0.5) return Y >= 2.0 ? DoubletMixing{1.0, 0.0} : DoubletMixing{0.0, 1.0};
    const double Jh = double(J) + 0.5;
    const double X = std::sqrt(4.0 * (Jh * Jh) + (L * L) * (Y * (Y - 4.0)));
    const double shift = L * (Y - 2.0);
    return {std::sqrt((X + shift) / (2.0 * X)), std::sqrt((X - shift) / (2.0 * X))};
}

}  // namespace velmorin
