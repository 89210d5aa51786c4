// The angle sums of the fast engine on every vector width: the scalar loop (forced with
// VELMORIN_KERNEL=scalar), SSE2 and AVX2 (where the processor has it) write the golden bytes on
// one thread and on many, and the same bytes as each other on decks that exercise what the
// vector kernels group and pad: spin components sharing their small-d factors, angle counts
// that are not a whole number of vectors, slices of the angle grid, levels above the table limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;
namespace fs = std::filesystem;

namespace {

const char* const kKernels[] = {"scalar", "sse2", "avx2"};
const char* const kThreads[] = {"--threads 1", "--threads 3", "--threads 16"};

std::string kernelPrefix(const char* kernel) { return std::string("VELMORIN_KERNEL=") + kernel; }

TEST(KernelIdentity, EveryWidthWritesTheGoldenBytes) {
    int decks = 0;
    for (const fs::path& dir : goldenDirs()) {
        const std::string name = dir.filename().string();
        Workdir w;
        w.write("velmorinin.dat", slurp(dir / "velmorinin.dat"));
        for (const char* kernel : kKernels) {
            for (const char* threads : kThreads) {
                const RunOutput r = w.run(threads, "/dev/null", kernelPrefix(kernel));
                const std::string what = name + " " + kernel + " " + threads;
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_EQ(r.results, slurp(dir / "results.dat")) << what;
                EXPECT_EQ(r.console, slurp(dir / "console.txt")) << what;
                if (fs::exists(dir / "angdist.dat")) {
                    EXPECT_EQ(r.angdist, slurp(dir / "angdist.dat")) << what;
                }
            }
        }
        ++decks;
    }
    EXPECT_GE(decks, 6);
}

struct WidthCase {
    const char* name;
    std::function<void(Deck&)> edit;
    const char* physics = "";
};

TEST(KernelIdentity, WidthsAgreeWhereTheKernelsGroupAndPad) {
    const std::vector<WidthCase> cases = {
        {"three components of one Mi share their factors, 13 angles",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.llamin = 1.984; d.llamfin = 1.5; d.gamin = -0.0084; d.Bin = 1.4377; d.Bfin = 0.819;
             d.ifin = 3; d.iffin = 3; d.nangdist = 13; d.startnu = 49900; d.range = 120; d.Temperature = 900;
         }},
        {"doublet Pi, 3 angles", [](Deck& d) {
             d.Sin = d.Sfin = 0.5; d.Lamin = d.Lamfin = 1; d.Jmin = 0.5; d.Jmax = 7.5; d.SOAin = 123; d.SOAfin = 30;
             d.ifin = 3; d.iffin = 3; d.nangdist = 3; d.startnu = 49950; d.range = 100;
         }},
        {"levels above the table limit, 17 angles",
         [](Deck& d) { d.Jmax = 30; d.Temperature = 1500; d.dnu = 8; d.nangdist = 17; }},
        {"one wavenumber cut into angle slices", [](Deck& d) { d.nspect = 1; d.nangdist = 41; }},
        {"Fano lines, 8 angles", [](Deck& d) { d.ifano = 1; d.g = 3; d.q = 2; d.nangdist = 8; }},
        // Case (b) triplets: the components of one Mi reach different final levels, so they are
        // summed one by one; J to 40 takes the kernels over many chunks of terms.
        {"textbook triplets to J 40, 23 angles",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.Pein = d.Pefin = -1; d.llamin = 0.2; d.llamfin = 0.15; d.Bin = 0.37;
             d.Bfin = 0.3; d.ifin = d.iffin = 3; d.Jmax = 40; d.nangdist = 23; d.Temperature = 300;
         },
         " --physics=textbook --engine=fast"},
    };
    for (const WidthCase& c : cases) {
        Deck d;
        d.Jmax = 8;
        d.nspect = 5;
        c.edit(d);
        Workdir w;
        w.write("velmorinin.dat", d.text());
        const RunOutput ref = w.run(std::string("--threads 1") + c.physics, "/dev/null", kernelPrefix("scalar"));
        ASSERT_EQ(ref.status, 0) << c.name << "\n" << ref.console;
        for (const char* kernel : kKernels) {
            for (const char* threads : kThreads) {
                const RunOutput r = w.run(threads + std::string(c.physics), "/dev/null", kernelPrefix(kernel));
                const std::string what = std::string(c.name) + " " + kernel + " " + threads;
                EXPECT_EQ(r.console, ref.console) << what;
                EXPECT_EQ(r.results, ref.results) << what;
            }
        }
    }
}

}  // namespace
