// The spectrum with every factor hoisted out of the loops it does not depend on: line shapes
// once per (initial level, final level) and wavenumber, the amplitude sums B once per substate
// and wavenumber, the small-d values laid out angle by angle. What remains per angle is the
// coherent sum over the final levels and the weighted sum over the initial levels, formed with
// the same operations in the same order as the term-by-term evaluation, so every result is the
// same to the last bit.
#pragma once

#include <vector>

#include "angmom/look.h"
#include "driver/params.h"
#include "levels/lineshape.h"

namespace velmorin {

class FastEngine {
public:
    FastEngine(const RunParams& run, const Look& look);

    // Per-thread working storage.
    struct Scratch {
        std::vector<Complex32> L;       // line shapes of every line group at the current nu
        std::vector<float> S, Are, Aim, P;  // per angle
    };
    Scratch scratch() const;

    // The distribution at wavenumber nu on the grid angles first .. last - 1 (0-based):
    // tabulated[i] sums the initial levels up to the table limit, total[i] adds the levels
    // above it.
    void evaluate(float nu, int first, int last, float* tabulated, float* total, Scratch& s) const;

private:
    static constexpr int kMaxTerms = 9;  // Jf = Ji - 1 .. Ji + 1 times up to three components

    // One (Ji, p, Fi): its final levels (Jf, -p, Ff), which all of its substates share.
    struct LineGroup {
        float Ji, p, Fi;
        int count;
        float Jf[kMaxTerms], Ff[kMaxTerms];
    };
    // One initial substate with its population; high levels also mark the first substate of
    // each Ji, where the partial sum P starts.
    struct Level {
        float Ji, Mi, p, Fi, pop;
        int group;
        bool firstOfJ;
    };

    void levelTerm(const Level& lv, bool aboveTable, int first, int last, Scratch& s) const;
    const float* smallD(float J, float lambda, float M) const;

    const RunParams& run_;
    const Look& look_;
    int n_;  // grid angles
    bool spectrumOnly_;
    std::vector<LineGroup> groups_;
    std::vector<Level> tabulated_, high_;
    std::vector<float> Dt_;  // d^J_{lambda,M}(theta_i) with the angle index fastest
};

}  // namespace velmorin
