// Initial levels above the table limit: their small-d factors are taken at the top of the
// small-d table with the same change of J, everything else at the true levels.
#include "angdist/highj.h"

#include <algorithm>
#include <cmath>

#include "angdist/coherent.h"
#include "angdist/final_terms.h"
#include "records/grid.h"
#include "records/parities.h"

namespace velmorin {

namespace {

// sum over Mi, p, Fi of Pop(Ji, p, Fi) * CohHiJ(Ji, Mi, p, Fi, theta, nu), in that order.
float level_sum(const RunParams& run, const Look& look, float Ji, float theta, float nu) {
    float P = 0.0f;
    const int nM = tripCount(-Ji, Ji);
    const int nFi = tripCount(run.cmn.Fminin, run.cmn.Fmaxin);
    float Mi = -Ji;
    for (int m = 0; m < nM; ++m, Mi += 1.0f) {
        float p = 0.0f;
        int np = 0;
        Parities(run.spectra, Ji, p, np);
        for (int k = 1; k <= np; ++k) {
            if (np == 2) p = k == 1 ? 1.0f : -1.0f;
            float Fi = run.cmn.Fminin;
            for (int f = 0; f < nFi; ++f, Fi += 1.0f) {
                const float w = XPop(look, Ji, p, Fi);
                const float c = CohHiJ(run, look, Ji, Mi, p, Fi, theta, nu);
                P = float(double(P) + double(w) * double(c));
            }
        }
    }
    return P;
}

}  // namespace

// The first level not summed through the tables, and not below the run's lowest level.
float firstLevelAboveTable(const RunParams& run) { return std::max(run.spectra.Jtabmax + 1.0f, run.cmn.Jmin); }

// Adds the levels max(Jtabmax + 1, Jmin) .. Jmax, one level at a time, angle outermost.
void HighJ(const RunParams& run, const Look& look, float nu, float* angdist) {
    const int n = run.nangdist;
    const float Jfirst = firstLevelAboveTable(run);
    const int nJ = tripCount(Jfirst, run.cmn.Jmax);
    for (int i = 1; i <= n; ++i) {
        const float theta = gridAngle(i, n);
        float Ji = Jfirst;
        for (int j = 0; j < nJ; ++j, Ji += 1.0f) {
            const float P = level_sum(run, look, Ji, theta, nu);
            angdist[i - 1] = angdist[i - 1] + P;
        }
    }
}

// Coherent with d^J'_{lambda,Mi} and its normalisation at J' = Jtabmax + (Jf - Ji): the shape
// of the highest tabulated level stands in for levels whose d-functions are not tabulated.
float CohHiJ(const RunParams& run, const Look& look, float Ji, float Mi, float p, float Fi,
             float theta, float nu) {
    if (angdist_detail::spectrum_only(run)) return Spect(run, look, Ji, Mi, p, Fi, theta, nu);
    const auto terms = angdist_detail::final_terms(run, look, Ji, Mi, p, Fi, nu);
    return angdist_detail::coherent_sum(run, look, terms, Ji, Mi, p, theta,
                                        angdist_detail::SmallDLevel::table_top);
}

}  // namespace velmorin
