#include "driver/spectrum.h"

#include <array>
#include <memory>

#include "angdist/coherent.h"
#include "angdist/fitbeta.h"
#include "angdist/highj.h"
#include "angdist/intensity.h"
#include "angmom/look.h"
#include "driver/grid.h"
#include "driver/output_file.h"
#include "driver/parities.h"
#include "driver/readinfo.h"
#include "driver/results.h"

namespace velmorin {

namespace {

// angdist(theta_i) = sum over Ji, Mi, parity, Fi of XPop * Coherent, in that nesting order,
// each product added into the single-precision sum.
float tabulatedLevels(const RunParams& run, const Look& look, float theta, float nu) {
    const ReadCmn& c = run.cmn;
    float sum = 0.0f;
    float Ji = c.Jmin;
    for (int nJ = tripCount(c.Jmin, run.spec.Jtabmax); nJ > 0; --nJ, Ji += 1.0f) {
        float Mi = -Ji;
        for (int nM = tripCount(-Ji, Ji); nM > 0; --nM, Mi += 1.0f) {
            float p = 0.0f;
            int n = 0;
            Parities(run.spec, Ji, p, n);
            for (int k = 1; k <= n; ++k) {
                if (n == 2) p = k == 1 ? 1.0f : -1.0f;
                float Fi = c.Fminin;
                for (int nF = tripCount(c.Fminin, c.Fmaxin); nF > 0; --nF, Fi += 1.0f) {
                    const float pop = XPop(look, Ji, p, Fi);
                    const float coh = Coherent(run, look, Ji, Mi, p, Fi, theta, nu);
                    sum = static_cast<float>(double(sum) + double(pop) * double(coh));
                }
            }
        }
    }
    return sum;
}

}  // namespace

void runSpectrum(Console& console, const RunOptions& options) {
    const RunParams run = readinfo(console, options.deck);
    const Spectra& s = run.spec;

    console.free({std::string("  Calculating D elements,etc., Please wait ...")});
    auto look = std::make_unique<Look>();
    FillLook(run, *look);
    console.free({std::string("  Done D elements, etc., Starting Spectrum")});

    OutputFile results(kResultsName);
    results.open();
    EchoDeck(run, results, console);

    static const Layout kProgress("('+',' ispect=',I4,'/',I4)");
    std::array<float, 100> angdist{};
    OutputFile angfile(kAngdistName);
    for (int ispect = 1; ispect <= run.cmn.nspect; ++ispect) {
        const float nu = gridWavenumber(run.cmn, ispect);
        console.write(kProgress, {ispect, run.cmn.nspect});
        for (int i = 1; i <= run.nangdist; ++i) {
            const float theta = gridAngle(i, run.nangdist);
            if (s.icntrl == 2) angfile.open();
            angdist[static_cast<std::size_t>(i - 1)] = tabulatedLevels(run, *look, theta, nu);
            if (s.icntrl == 2) angfile.free({theta, angdist[static_cast<std::size_t>(i - 1)]});
        }
        if (s.Jtabmax < run.cmn.Jmax) HighJ(run, *look, nu, angdist.data());
        if (s.icntrl == 2) {
            angfile.close();
            console.pause();
        }
        const float beta = s.icntrl == 1 ? 0.0f : fitbeta(run.nangdist, angdist.data());
        const float inten = intensity(run.nangdist, angdist.data());
        writeResultsRow(results, nu, beta, inten);
    }
    results.close();
}

}  // namespace velmorin
