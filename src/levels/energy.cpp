// Rotational term values of the four state kinds, and transition wavenumbers.
//
// Every intermediate is carried in double; the values the formulas name as stored (Y, Q, Z of
// the doublet Pi/Delta term) are rounded to single precision where they are formed, and every
// term value is rounded once on return.

#include "levels/energy.h"

#include <cmath>

#include "levels/state_constants.h"
#include "records/fatal.h"

namespace velmorin {

using levels_detail::select_state;
using levels_detail::StateConstants;

namespace {

// An Omega_max this program has no term-value formula for, although the state kind admits it.
bool is_doublet_phi_or_higher(const StateConstants& c) { return c.Omax > 2.5f; }
bool is_triplet_pi(const StateConstants& c) { return c.Omax == 2.0f; }

// A J below the lowest level of a doublet Pi or Delta state (J = 1/2 of a Delta, say) makes
// the radicand of Z negative; such a level has no basis coefficients, and taking the radicand
// as 0 keeps its term value, and so its line-shape factor, finite.
bool below_lowest_level(double radicand) { return radicand < 0.0; }

// Singlet Sigma: rigid rotor with centrifugal distortion, B x - D x^2.
double singlet_sigma(const StateConstants& c, double J) {
    const double x = J * (J + 1.0);
    return x * (double(c.B) - double(c.D) * x);
}

// Singlet Pi, Delta, Phi: B (x - 2 Omega Lambda - Lambda^2) - D x^2. With Omega = Lambda the
// rotational part is x - 3 Lambda^2 (not the usual x - Lambda^2); kept as the model defines it.
double singlet_lambda(const StateConstants& c, double J) {
    const double x = J * (J + 1.0);
    const double L = c.Lambda;
    return double(c.B) * ((x - (2.0 * double(c.Omax)) * L) - L * L) - double(c.D) * (x * x);
}

// Doublet Sigma, Hund's case (b) with spin-rotation: F1 (N = J - 1/2), F2 (N = J + 1/2).
double doublet_sigma(const StateConstants& c, double J, float k) {
    const double B = c.B, half_gamma = double(c.gamma) / 2.0;
    if (k == 1.0f) return (B * (J + 0.5) + half_gamma) * (J - 0.5);
    if (k == 2.0f) return (B * (J + 0.5) - half_gamma) * (J + 1.5);
    return 0.0;
}

// Doublet Pi and Delta in intermediate coupling (Hill and Van Vleck):
// F1,2 = B ((J + 1/2)^2 - Lambda^2 -+ Z/2) +- spin-rotation - distortion,
// Z = sqrt(Lambda^2 Y (Y - 4) + 4 (J + 1/2)^2), Y = A/B.
double doublet_pi_delta(const StateConstants& c, double J, float k) {
    const double Y = float(double(c.A) / double(c.B));
    const double Q = float((J + 0.5) * (J + 0.5));
    const double L2 = double(c.Lambda) * double(c.Lambda);
    double radicand = (L2 * Y) * (Y - 4.0) + 4.0 * Q;
    if (below_lowest_level(radicand)) radicand = 0.0;
    const double Z = float(std::sqrt(radicand));

    const double B = c.B, D = c.D, half_gamma = double(c.gamma) / 2.0;
    if (k == 1.0f) {
        const double J2 = J * J;
        return (B * ((Q - L2) - Z / 2.0) + half_gamma * (J - 0.5)) - D * (J2 * J2);
    }
    if (k == 2.0f) {
        const double J1 = J + 1.0, J12 = J1 * J1;
        return (B * ((Q - L2) + Z / 2.0) - half_gamma * (J + 1.5)) - D * (J12 * J12);
    }
    return 0.0;
}

double doublet(const StateConstants& c, double J, float k) {
    if (c.Omax == 0.5f) return doublet_sigma(c, J, k);
    if (c.Omax == 1.5f || c.Omax == 2.5f) return doublet_pi_delta(c, J, k);
    if (is_doublet_phi_or_higher(c))
        throw FatalStop({" doublet phi not implemented", " stopped in Energy"});
    return 0.0;
}

// Triplet Sigma with spin-rotation gamma and spin-spin lambda (Schlapp's form):
// F2 = B x (N = J), F1,3 = B x -+ R - t (N = J -+ 1), R = sqrt(4 x (B - gamma/2)^2 + t^2),
// t = gamma/2 - B + lambda.
double triplet_sigma(const StateConstants& c, double J, float k) {
    if (c.Omax == 1.0f) {
        const double B = c.B, half_gamma = double(c.gamma) / 2.0;
        const double x = J * (J + 1.0);
        const double o = B - half_gamma;
        const double t = (half_gamma - B) + double(c.lambda);
        const double R = std::sqrt(((4.0 * J) * (J + 1.0)) * (o * o) + t * t);
        if (k == 1.0f) return (B * x - R) - t;
        if (k == 2.0f) return B * x;
        if (k == 3.0f) return (B * x + R) - t;
        return 0.0;
    }
    if (is_triplet_pi(c)) throw FatalStop({" triplet pi not implemented", " stopped in Energy"});
    return 0.0;
}

}  // namespace

float Energy(const Spectra& sp, float J, float /*p*/, float k, State s) {
    const StateConstants c = select_state(sp, s);
    switch (c.kind) {
        case 1: return float(singlet_sigma(c, J));
        case 2: return float(singlet_lambda(c, J));
        case 3: return float(doublet(c, J, k));
        case 4: return float(triplet_sigma(c, J, k));
        default: return 0.0f;
    }
}

double TransNu(const Spectra& sp, float Ji, float pi, float ki, float Jf, float pf, float kf) {
    const float Ffinal = Energy(sp, Jf, pf, kf, State::final);
    const float Finitial = Energy(sp, Ji, pi, ki, State::initial);
    return (double(Ffinal) - double(Finitial)) + double(sp.Te);
}

}  // namespace velmorin
