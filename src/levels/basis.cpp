// Basis coefficients <J, Omega | J, p, k> of a level of either state: the parity combinations
// r (|Omega> +- (-1)^(...) |-Omega>), r = 1/sqrt(2), of the Hund's case (a) functions, with the
// doublet and triplet mixing where two |Omega| values share a parity.
//
// A coefficient is formed in double from the mixing value, the phase factors and r, and is
// rounded once on return. Components, projections and parities outside a level's set give 0.

#include "levels/basis.h"

#include <cmath>

#include "levels/state_constants.h"
#include "records/fatal.h"
#include "records/physics_model.h"

namespace velmorin {

using levels_detail::minus_one_pow;
using levels_detail::select_state;
using levels_detail::StateConstants;

namespace {

bool below_lowest_level(float J, float Jlowest) { return J < Jlowest; }

// |J, Omega> exists only for |Omega| <= J.
bool projection_beyond_J(float J, float Omega) { return std::fabs(Omega) > J; }

// A level exists with one parity label only: the sign its combination carries.
bool parity_forbidden(double sign, float p) { return sign != double(p); }

// N positive and odd: N/2 exceeds its truncation.
bool N_is_odd(float N) {
    const float half = N * 0.5f;
    return half > std::trunc(half);
}

// Singlet Sigma: one basis function, present when the parity (-1)^J Pe matches p.
double singlet_sigma(const StateConstants& c, float J, float p) {
    if (parity_forbidden(minus_one_pow(J) * double(c.Pe), p)) return 0.0;
    return 1.0;
}

// Singlet Pi, Delta, Phi: r (|L> + p Pe (-1)^(J - L) |-L>), L = Lambda, J >= L.
double singlet_lambda(const StateConstants& c, float J, float p, float Omega, double r) {
    if (c.Omax > 3.0f)
        throw FatalStop({" higher than singlet phi not implemented", " stopped in ax"});
    const float L = c.Omax;
    if (L != 1.0f && L != 2.0f && L != 3.0f) return 0.0;
    if (below_lowest_level(J, L)) return 0.0;
    if (Omega == L) return r;
    if (Omega != -L) return 0.0;
    // (-1)^(J - L) written with the exponent J + 1 for odd L and J for even L.
    const double odd_L = (L == 2.0f) ? 0.0 : 1.0;
    if (p == 1.0f) return (minus_one_pow(double(J) + odd_L) * r) * double(c.Pe);
    if (p == -1.0f) return (minus_one_pow(double(J) + (1.0 - odd_L)) * r) * double(c.Pe);
    return 0.0;
}

// Doublet Sigma, case (b): F1 (N = J - 1/2) and F2 (N = J + 1/2), each r (|1/2> +- |-1/2>)
// with parity (-1)^(k + J + 1/2).
double doublet_sigma(float J, float p, float k, float Omega, double r) {
    if (parity_forbidden(minus_one_pow((double(k) + double(J)) + 0.5), p)) return 0.0;
    if (k != 1.0f && k != 2.0f) return 0.0;
    if (below_lowest_level(J, 0.5f)) return 0.0;
    if (Omega == 0.5f) return r;
    if (Omega == -0.5f) return (k == 1.0f) ? r : -r;
    return 0.0;
}

// Doublet Pi and Delta, intermediate coupling: with L = Omega_max the F1 level is
// a |L - 1> + b |L> and the F2 level -b |L - 1> + a |L>, each with its -Omega partner
// weighted sigma p, sigma = (-1)^(J + L - 1).
double doublet_pi_delta(const Spectra& sp, const StateConstants& c, float J, float p, float k,
                        float Omega, State s, double r) {
    const float L = c.Omax;
    const bool pi = (L == 1.5f);
    const double sigma = minus_one_pow(double(J) + (pi ? 0.5 : 1.5));
    const float inner = L - 1.0f;

    if (k == 1.0f) {
        if (below_lowest_level(J, pi ? 0.5f : 1.5f)) return 0.0;
        if (Omega == inner) return DoubletMixA(sp, J, s) * r;
        if (Omega == -inner) return ((DoubletMixA(sp, J, s) * sigma) * double(p)) * r;
        if (Omega == L) return DoubletMixB(sp, J, s) * r;
        if (Omega == -L) return ((DoubletMixB(sp, J, s) * sigma) * double(p)) * r;
        return 0.0;
    }
    if (k == 2.0f) {
        if (below_lowest_level(J, pi ? 1.5f : 2.5f)) return 0.0;
        if (Omega == inner) return -DoubletMixB(sp, J, s) * r;
        if (Omega == -inner) return ((-DoubletMixB(sp, J, s) * sigma) * double(p)) * r;
        if (Omega == L) return DoubletMixA(sp, J, s) * r;
        if (Omega == -L) return ((DoubletMixA(sp, J, s) * sigma) * double(p)) * r;
        return 0.0;
    }
    return 0.0;
}

// Textbook model: the same combinations with Hill and Van Vleck's mixing for the state's own
// Lambda, and both components from the lowest J = Lambda - 1/2 on, where one of them (chosen
// by the mixing) carries the single level.
double doublet_pi_delta_textbook(const Spectra& sp, const StateConstants& c, float J, float p, float k,
                                 float Omega, State s, double r) {
    const float L = c.Omax;
    const bool pi = (L == 1.5f);
    if (k != 1.0f && k != 2.0f) return 0.0;
    if (below_lowest_level(J, pi ? 0.5f : 1.5f)) return 0.0;
    if (projection_beyond_J(J, Omega)) return 0.0;
    const double sigma = minus_one_pow(double(J) + (pi ? 0.5 : 1.5));
    const float inner = L - 1.0f;
    const DoubletMixing m = DoubletMixHVV(sp, J, s);
    // F1 = a |inner> + b |L>, F2 = -b |inner> + a |L>.
    const double onInner = (k == 1.0f) ? m.a : -m.b;
    const double onOuter = (k == 1.0f) ? m.b : m.a;
    if (Omega == inner) return onInner * r;
    if (Omega == -inner) return ((onInner * sigma) * double(p)) * r;
    if (Omega == L) return onOuter * r;
    if (Omega == -L) return ((onOuter * sigma) * double(p)) * r;
    return 0.0;
}

double doublet(const Spectra& sp, const StateConstants& c, float J, float p, float k,
               float Omega, State s, double r, Physics physics) {
    if (c.Omax == 0.5f) return doublet_sigma(J, p, k, Omega, r);
    if (c.Omax == 1.5f || c.Omax == 2.5f) {
        if (physicsModel(physics).hillVanVleckDoublets) return doublet_pi_delta_textbook(sp, c, J, p, k, Omega, s, r);
        return doublet_pi_delta(sp, c, J, p, k, Omega, s, r);
    }
    return 0.0;
}

// Triplet Sigma, case (b) with the F1/F3 mixing: F1 c |0> + d r (|1> + |-1>),
// F2 r (|1> - |-1>), F3 d |0> - c r (|1> + |-1>). The parity rule counts N = J + 1, J, J - 1
// for F1, F2, F3 (J + 1 and J - 1 have the same parity).
// The level exists when (-1)^N Pe = p; with ioddN the final state has no odd-N levels.
// Textbook model, J = 0 (Schlapp's triplet Hamiltonian, as for the term values): the one level
// N = 1 lies on Omega = 0 alone, with the term value -2t of that basis function
// (t = gamma/2 - B + lambda). That is the lower
// root, F1, when t > 0 (lambda above B - gamma/2, as in O2), and the upper one, F3, otherwise.
bool J0_level_is_F1(const StateConstants& c) {
    return (double(c.gamma) / 2.0 - double(c.B)) + double(c.lambda) > 0.0;
}

double triplet_sigma(const Spectra& sp, const StateConstants& c, float J, float p, float k,
                     float Omega, State s, double r, Physics physics) {
    if (c.Omax != 1.0f) throw FatalStop({" Only triplet sigma implemented", " stop in Ax"});

    float N;
    double result = 0.0;
    if (physicsModel(physics).tripletJ0Level && J == 0.0f) {
        if (k != 1.0f && k != 3.0f) return 0.0;
        N = 1.0f;
        if (Omega == 0.0f && (k == 1.0f) == J0_level_is_F1(c)) result = 1.0;
    } else if (k == 1.0f) {
        N = J + 1.0f;
        if (below_lowest_level(J, 1.0f)) return 0.0;
        if (Omega == 0.0f) result = TripletMixC(sp, J, s);
        else if (Omega == 1.0f || Omega == -1.0f) result = TripletMixD(sp, J, s) * r;
    } else if (k == 2.0f) {
        N = J;
        if (below_lowest_level(J, 1.0f)) return 0.0;
        if (Omega == 1.0f) result = r;
        else if (Omega == -1.0f) result = -r;
    } else if (k == 3.0f) {
        N = J - 1.0f;
        if (below_lowest_level(J, 0.0f)) return 0.0;
        if (Omega == 0.0f) result = TripletMixD(sp, J, s);
        else if (Omega == 1.0f || Omega == -1.0f) result = -TripletMixC(sp, J, s) * r;
    } else {
        return 0.0;
    }

    if (parity_forbidden(minus_one_pow(N) * double(c.Pe), p)) return 0.0;
    if (sp.ioddN == 1 && s == State::final && N_is_odd(N)) return 0.0;
    return result;
}

}  // namespace

float Ax(const Spectra& sp, float J, float p, float k, float Omega, State s, Physics physics) {
    const StateConstants c = select_state(sp, s);
    const double r = float(1.0 / std::sqrt(2.0));
    if (J < 0.0f) return 0.0f;  // before the kind is examined: no level, whatever the kind

    switch (c.kind) {
        case 1: return float(singlet_sigma(c, J, p));
        case 2: return float(singlet_lambda(c, J, p, Omega, r));
        case 3: return float(doublet(sp, c, J, p, k, Omega, s, r, physics));
        case 4: return float(triplet_sigma(sp, c, J, p, k, Omega, s, r, physics));
        default: throw FatalStop({" stopped in ax, illegal instate"});
    }
}

}  // namespace velmorin
