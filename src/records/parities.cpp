#include "records/parities.h"

#include <cmath>

namespace velmorin {

void Parities(const Spectra& sp, float Ji, float& p, int& n) {
    if (sp.instate != 1) {
        n = 2;
        return;
    }
    n = 1;
    const float half = Ji * 0.5f;
    const bool even = half == std::trunc(half);
    if (sp.Pein == 1.0f) p = even ? 1.0f : -1.0f;
    else if (sp.Pein == -1.0f) p = even ? -1.0f : 1.0f;
}

}  // namespace velmorin
