// What bounds a deck's speed on the fast engine: its work counted (terms, multiply-adds, the
// roundings the single-precision sums need, the small-d table the terms read), timed phase by
// phase on one thread, and turned into rates per core.
//
//   velmorin_roofline [--textbook] DECK...
//
// Per grid angle and wavenumber, each term of a substate group forms g = single(cw d) (one
// multiply, the small-d value widened and g rounded: three conversions), and each substate sharing it adds g Re B and g Im B
// into its coherent sums (two multiply-adds, two roundings: four conversions). Per lambda group
// and substate |A|^2 and the running sum S take one multiply-add, one multiply and one add with
// two roundings. The rows of the small-d table are read once per batch of wavenumbers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "angdist/fast_engine.h"
#include "angmom/look.h"
#include "records/console.h"
#include "records/grid.h"
#include "run/readinfo.h"

using namespace velmorin;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
    Physics physics = Physics::faithful;
    std::printf("%-28s %7s %7s %7s %9s %9s %8s %8s %8s %8s\n", "deck", "tables", "engine", "spectrum", "Mterm/nu",
                "MB/nu", "ns/fma", "Gfma/s", "Gconv/s", "GB/s");
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--textbook") {
            physics = Physics::textbook;
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string console;
        Console c(console);
        const RunParams run = readinfo(c, splitDeckRecords(text.str(), kDeckName), kDeckName, physics);

        auto t0 = Clock::now();
        Look look(run, 1);
        FillLookFast(run, look, 1);
        const double tTables = since(t0);
        t0 = Clock::now();
        const FastEngine engine(run, look, 1);
        const double tEngine = since(t0);

        const int n = run.nangdist, count = run.cmn.nspect;
        constexpr int K = FastEngine::kBatch;
        FastEngine::Scratch s = engine.scratch();
        std::vector<std::vector<double>> tab(K, std::vector<double>(128)), tot(K, std::vector<double>(128));
        // One wavenumber at a time, as a task of a slice of the angles computes it.
        t0 = Clock::now();
        for (int k = 1; k <= count; ++k) {
            const float nu = gridWavenumber(run.cmn, k);
            engine.evaluate(nu, 0, n, tab[0].data(), tot[0].data(), s);
        }
        const double tSingle = since(t0);
        t0 = Clock::now();
        for (int k0 = 1; k0 <= count; k0 += K) {
            const int batch = std::min(K, count - k0 + 1);
            float nu[K];
            double* tp[K];
            double* op[K];
            for (int w = 0; w < batch; ++w) {
                nu[w] = gridWavenumber(run.cmn, k0 + w);
                tp[w] = tab[static_cast<std::size_t>(w)].data();
                op[w] = tot[static_cast<std::size_t>(w)].data();
            }
            engine.evaluate(nu, batch, 0, n, tp, op, s);
        }
        const double tSpectrum = since(t0);

        const FastEngine::Workload w = engine.workload();
        const double angles = w.stride, wavenumbers = count;
        // Multiply-adds and conversions of one wavenumber at every angle.
        const double fma = angles * (2.0 * double(w.memberTerms) + 2.0 * double(w.lambdaSums));
        const double conv = angles * (4.0 * double(w.memberTerms) + 3.0 * double(w.terms) / K + 4.0 * double(w.lambdaSums));
        const double bytes = double(w.terms) * angles * sizeof(float) / K;  // small-d rows, once a batch
        const std::string name = arg.substr(arg.find_last_of('/') + 1);
        std::printf("%-28s %7.3f %7.3f %8.3f %9.2f %9.2f %8.3f %8.2f %8.2f %8.2f\n", name.c_str(), tTables, tEngine,
                    tSpectrum, double(w.memberTerms) * angles / 1e6, bytes / 1e6,
                    tSpectrum * 1e9 / (fma * wavenumbers), fma * wavenumbers / tSpectrum / 1e9,
                    conv * wavenumbers / tSpectrum / 1e9, bytes * wavenumbers / tSpectrum / 1e9);
        std::printf("    levels %zu, terms %zu, substate terms %zu, lambda sums %zu, small-d table %.1f MB; "
                    "spectrum one wavenumber at a time %.3f s\n",
                    w.levels, w.terms, w.memberTerms, w.lambdaSums, double(w.tableBytes) / 1e6, tSingle);
    }
    return 0;
}
