// Direction-cosine matrix elements <J' Omega' M| Phi_Zq |J Omega M> for light polarised along
// the laboratory Z axis, so M is conserved: the symmetric-top elements of Townes and Schawlow,
// Microwave Spectroscopy, ch. 4. q = Omega' - Omega is 0 (parallel) or +-1 (perpendicular,
// spherical components carrying 1/sqrt(2)). For fixed (J, Omega, M) the squares of the nine
// elements over J' = J-1..J+1 and Omega' = Omega-1..Omega+1 add up to 1.
//
// Each row is a square root over a J-dependent denominator. Where a numerator, a quotient or
// a squared quantity is rounded to single precision below, that rounding is part of the value
// the tables have always held; it is not incidental.

#include "angmom/amplin.h"

#include <cmath>

#include "records/fatal.h"

namespace velmorin {

namespace {

// Tolerance of the whole-unit classification of a change of a quantum number.
constexpr float kUnitTol = 1e-8f;

enum class Step { none, zero, up, down };  // change by 0, +1, -1, or by anything else

// Classify a change, already rounded to single precision.
Step classify(float delta) {
    const double d = delta;
    const double tol = kUnitTol;
    if (std::fabs(d) <= tol) return Step::zero;
    if (std::fabs(d - 1.0) <= tol) return Step::up;
    if (std::fabs(d + 1.0) <= tol) return Step::down;
    return Step::none;
}

// Selection rules: each makes the element vanish.
bool mOutside(float J, float M) { return M > J || M < -J; }
bool omegaOutside(float J, float Omega) { return std::fabs(Omega) > J; }
bool bothZero(float J, float Jp) { return J == 0.0f && Jp == 0.0f; }
bool negative(float J) { return J < 0.0f; }

float round1(double x) { return static_cast<float>(x); }

}  // namespace

float AmpLin(float J, float M, float Omega, float Omegap, float Jp) {
    if (mOutside(J, M) || mOutside(Jp, M)) return 0.0f;
    if (omegaOutside(J, Omega) || omegaOutside(Jp, Omegap)) return 0.0f;
    if (bothZero(J, Jp) || negative(J) || negative(Jp)) return 0.0f;

    const Step dOmega = classify(round1(static_cast<double>(Omegap) - Omega));
    if (dOmega == Step::none) return 0.0f;

    // Note the order: J - J' is +1 for J' = J - 1.
    const Step dJ = classify(round1(static_cast<double>(J) - Jp));
    if (dJ == Step::none) {
        // A Delta Omega = -1 pair with such a J' has always read as 0, without a message.
        if (dOmega == Step::down) return 0.0f;
        throw FatalStop({"Delta J too large!"});
    }

    const double j = J, m = M, om = Omega;
    const double sqrt2 = std::sqrt(2.0);
    const double P = (j + m + 1.0) * (j - m + 1.0);  // (J+1)^2 - M^2
    const double Q = j * j - m * m;
    const double Dp = std::sqrt(16.0 * (j + 1.0) * (j + 1.0) * (2.0 * j + 1.0) * (2.0 * j + 3.0));
    const double D0 = 4.0 * j * (j + 1.0);
    const double Dm = std::sqrt(16.0 * j * j * (2.0 * j + 1.0) * (2.0 * j - 1.0));

    if (dOmega == Step::zero) {
        switch (dJ) {
            case Step::zero:  // J' = J
                return round1(om / D0 * m * 4.0);
            case Step::up: {  // J' = J - 1, from the stored squares
                const float m2 = round1(m * m);
                const float j2 = round1(j * j);
                const float om2 = round1(om * om);
                const float j2om2 = round1(static_cast<double>(j2) - om2);
                const float j2m2 = round1(static_cast<double>(j2) - m2);
                const float dm2 =
                    round1(16.0 * j2 * (2.0 * j + 1.0) * (2.0 * j - 1.0));
                const float num = round1(std::sqrt(static_cast<double>(j2m2) * j2om2));
                return round1(4.0 * num / std::sqrt(static_cast<double>(dm2)));
            }
            default: {  // J' = J + 1
                const float num = round1(std::sqrt(P * ((j + om + 1.0) * (j - om + 1.0))));
                return round1(4.0 * num / Dp);
            }
        }
    }

    // Perpendicular rows: the quotient is rounded, then scaled by sqrt(2), M (J' = J) and +-2.
    const bool up = dOmega == Step::up;
    switch (dJ) {
        case Step::zero: {
            const double root = up ? std::sqrt((j - om) * (j + om + 1.0))
                                   : std::sqrt((j + om) * (j - om + 1.0));
            const float quot = round1(root / D0);
            return round1(quot * sqrt2 * m * 2.0);
        }
        case Step::up: {  // J' = J - 1
            const float num = up ? round1(std::sqrt(Q * ((j - om) * (j - om - 1.0))))
                                 : round1(std::sqrt(Q * ((j + om) * (j + om - 1.0))));
            const float quot = round1(num / Dm);
            return round1(quot * sqrt2 * (up ? 2.0 : -2.0));
        }
        default: {  // J' = J + 1
            const float num = up ? round1(std::sqrt(P * ((j + om + 1.0) * (j + om + 2.0))))
                                 : round1(std::sqrt(P * ((j - om + 1.0) * (j - om + 2.0))));
            const float quot = round1(num / Dp);
            return round1(quot * sqrt2 * (up ? -2.0 : 2.0));
        }
    }
}

}  // namespace velmorin
