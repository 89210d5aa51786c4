// Boltzmann populations of the initial-state levels, with nuclear-spin statistical weights.

#include "levels/popul.h"

#include <cmath>

#include "levels/energy.h"

namespace velmorin {

namespace {

constexpr float kBoltzmann = 1.38066e-16f;  // erg/K
constexpr float kHc = 1.9865286e-16f;       // erg cm

// x/2 is a whole number: the real half compared with its truncation.
bool half_is_whole(float x) {
    const float half = x * 0.5f;
    return std::trunc(half) == half;
}

// Nuclear-spin weight: with inuc 1 (a homonuclear molecule with ortho/para statistics) even J
// weigh 1 and odd J weigh 3; a half-integral J counts as odd. Every other selector weighs 1.
float nuclear_spin_weight(const Spectra& sp, float J) {
    if (sp.inuc == 1) return half_is_whole(J) ? 1.0f : 3.0f;
    return 1.0f;
}

// Rotational quantum number N of the component: F1 has N = J - 1, F2 N = J, F3 N = J + 1.
float rotational_N(float J, float k) {
    if (k == 1.0f) return J - 1.0f;
    if (k == 3.0f) return J + 1.0f;
    return J;
}

// With ioddN the even-N levels are missing (nuclear-spin statistics of a homonuclear
// molecule with spinless nuclei).
bool missing_even_N_level(const Spectra& sp, float J, float k) {
    return sp.ioddN == 1 && half_is_whole(rotational_N(J, k));
}

}  // namespace

double Popul(const Spectra& sp, const Broad& br, float J, float p, float k) {
    float w = nuclear_spin_weight(sp, J);
    if (missing_even_N_level(sp, J, k)) w = 0.0f;

    const float F = Energy(sp, J, p, k, State::initial);
    float t = float(double(F) / (double(br.Temperature) * double(kBoltzmann)));
    t = float(double(t) * -double(kHc));
    return double(w) * std::exp(double(t));
}

}  // namespace velmorin
