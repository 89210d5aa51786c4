// The constants of one electronic state, picked out of the Spectra record by the state index,
// and the real power of -1 that all parity and phase factors of the level routines use.
#pragma once

#include <cmath>

#include "records/params.h"

namespace velmorin::levels_detail {

struct StateConstants {
    int kind;      // 1 singlet Sigma, 2 singlet Lambda > 0, 3 doublet, 4 triplet Sigma
    float B;       // rotational constant
    float D;       // centrifugal distortion
    float A;       // spin-orbit constant
    float Omax;    // Lambda + S
    float gamma;   // spin-rotation constant
    float lambda;  // spin-spin constant of a triplet
    float Lambda;
    float Pe;      // reflection symmetry, +1 or -1
};

inline StateConstants select_state(const Spectra& sp, State s) {
    if (s == State::initial)
        return {sp.instate, sp.Bin, sp.Din, sp.SOAin, sp.Omaxin,
                sp.gamin, sp.llamin, sp.Lamin, sp.Pein};
    return {sp.finstate, sp.Bfin, sp.Dfin, sp.SOAfin, sp.Omaxfin,
            sp.gamfin, sp.llamfin, sp.Lamfin, sp.Pefin};
}

// (-1)^e as the real power of -1.0: exactly +1 or -1 for a whole e, NaN otherwise, so that a
// level with an improper J fails every parity comparison.
inline double minus_one_pow(double e) { return std::pow(-1.0, e); }

}  // namespace velmorin::levels_detail
