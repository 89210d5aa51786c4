// The fast engine's angle sums on each vector width against its scalar loop, value by value
// and bit by bit (the sums as they leave the engine, in double): whole grids and slices of them,
// for decks whose substates share small-d factors, whose angle counts are not whole vectors,
// whose levels go above the table limit, and of the textbook model, whose sums stay in double.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "angdist/fast_engine.h"
#include "angmom/look.h"
#include "deck_fixture.h"
#include "records/grid.h"
#include "run/readinfo.h"

using namespace velmorin;
using velmorin_test::Deck;

namespace {

RunParams readDeck(const Deck& d, Physics physics = Physics::faithful) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velmorin_kernel_" + std::to_string(::getpid()) + ".dat")).string();
    d.write(path);
    std::FILE* sink = std::fopen("/dev/null", "w");
    Console console(sink);
    const RunParams run = readinfo(console, path, physics);
    std::fclose(sink);
    std::filesystem::remove(path);
    return run;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct KernelCase {
    const char* name;
    std::function<void(Deck&)> edit;
    Physics physics = Physics::faithful;  // textbook: the sums over the substates in double
};

TEST(AngleKernels, EveryWidthGivesTheScalarBits) {
    const std::vector<KernelCase> cases = {
        {"triplet Sigma, three components, 13 angles",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.llamin = 1.984; d.llamfin = 1.5; d.gamin = -0.0084; d.Bin = 1.4377; d.Bfin = 0.819;
             d.ifin = 3; d.iffin = 3; d.nangdist = 13; d.Temperature = 900; d.startnu = 49900; d.range = 120;
         }},
        {"singlet Pi to singlet Delta, 3 angles",
         [](Deck& d) { d.Lamin = 1; d.Lamfin = 2; d.Jmin = 1; d.ifin = 3; d.iffin = 3; d.nangdist = 3; }},
        {"doublet Pi above the table limit, 100 angles",
         [](Deck& d) {
             d.Sin = d.Sfin = 0.5; d.Lamin = d.Lamfin = 1; d.Jmin = 0.5; d.Jmax = 27.5; d.SOAin = 123; d.SOAfin = 30;
             d.ifin = 3; d.iffin = 3; d.nangdist = 100; d.Temperature = 2000; d.startnu = 49950; d.range = 100;
         }},
        {"textbook triplet Sigma to J 40, 21 angles",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.llamin = 1.2; d.llamfin = 0.9; d.Bin = 0.4; d.Bfin = 0.3; d.Jmax = 40;
             d.ifin = 3; d.iffin = 3; d.nangdist = 21; d.Temperature = 3000; d.startnu = 49900; d.range = 120;
         },
         Physics::textbook},
    };
    std::vector<AngleKernel> widths = {AngleKernel::sse2};
    if (__builtin_cpu_supports("avx2")) widths.push_back(AngleKernel::avx2);
    for (const KernelCase& c : cases) {
        Deck d;
        c.edit(d);
        const RunParams run = readDeck(d, c.physics);
        auto look = c.physics == Physics::textbook ? std::make_unique<Look>(run, 2) : std::make_unique<Look>();
        FillLookFast(run, *look, 2);
        const FastEngine scalar(run, *look, 2, nullptr, AngleKernel::scalar);
        FastEngine::Scratch ss = scalar.scratch();
        const int n = run.nangdist;
        for (int ispect : {1, 3, 5}) {
            const float nu = gridWavenumber(run.cmn, ispect);
            std::vector<double> tab0(100), tot0(100);
            scalar.evaluate(nu, 0, n, tab0.data(), tot0.data(), ss);
            ASSERT_GT(tot0[0], 0.0) << c.name;
            for (AngleKernel k : widths) {
                const FastEngine vector(run, *look, 2, nullptr, k);
                FastEngine::Scratch vs = vector.scratch();
                // The whole grid, then slices that start and end inside a vector.
                std::vector<double> tab(100), tot(100);
                vector.evaluate(nu, 0, n, tab.data(), tot.data(), vs);
                EXPECT_TRUE(sameBits(tab, tab0) && sameBits(tot, tot0)) << c.name << " " << angleKernelName(k);
                std::vector<double> tabS(100), totS(100);
                for (int first = 0, step = 3; first < n; first += step, step += 2)
                    vector.evaluate(nu, first, std::min(first + step, n), tabS.data(), totS.data(), vs);
                EXPECT_TRUE(sameBits(tabS, tab0) && sameBits(totS, tot0)) << c.name << " slices " << angleKernelName(k);
            }
        }
        // Batches of wavenumbers, on every width and the scalar loop, whole and in slices: each
        // wavenumber's bits are those it has alone.
        const float nus[] = {gridWavenumber(run.cmn, 2), gridWavenumber(run.cmn, 3), gridWavenumber(run.cmn, 4),
                             gridWavenumber(run.cmn, 6)};
        std::vector<std::vector<double>> alone(4, std::vector<double>(100)), aloneTab(4, std::vector<double>(100));
        for (int w = 0; w < 4; ++w) scalar.evaluate(nus[w], 0, n, aloneTab[w].data(), alone[w].data(), ss);
        std::vector<AngleKernel> all = widths;
        all.push_back(AngleKernel::scalar);
        for (AngleKernel k : all) {
            const FastEngine engine(run, *look, 2, nullptr, k);
            FastEngine::Scratch es = engine.scratch();
            for (int count = 1; count <= FastEngine::kBatch; ++count) {
                std::vector<std::vector<double>> tab(4, std::vector<double>(100)), tot(4, std::vector<double>(100));
                double* tabs[4] = {tab[0].data(), tab[1].data(), tab[2].data(), tab[3].data()};
                double* tots[4] = {tot[0].data(), tot[1].data(), tot[2].data(), tot[3].data()};
                for (int first = 0, step = 8; first < n; first += step)
                    engine.evaluate(nus, count, first, std::min(first + step, n), tabs, tots, es);
                for (int w = 0; w < count; ++w)
                    EXPECT_TRUE(sameBits(tab[w], aloneTab[w]) && sameBits(tot[w], alone[w]))
                        << c.name << " batch of " << count << ", wavenumber " << w << " " << angleKernelName(k);
            }
        }
    }
}

}  // namespace
