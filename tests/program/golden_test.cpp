// Whole runs against golden files written by the term-by-term engine (tests/golden/regenerate):
// every byte of results.dat, angdist.dat and the console.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

using namespace velmorin_test;
namespace fs = std::filesystem;

namespace {

TEST(GoldenRuns, EveryDeckWritesItsGoldenBytes) {
    int decks = 0;
    for (const fs::path& dir : goldenDirs()) {
        const std::string name = dir.filename().string();
        Workdir w;
        w.write("velmorinin.dat", slurp(dir / "velmorinin.dat"));
        const RunOutput r = w.run();
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.results, slurp(dir / "results.dat")) << name;
        EXPECT_EQ(r.console, slurp(dir / "console.txt")) << name;
        EXPECT_EQ(r.hasAngdist, fs::exists(dir / "angdist.dat")) << name;
        if (r.hasAngdist) {
            EXPECT_EQ(r.angdist, slurp(dir / "angdist.dat")) << name;
        }
        ++decks;
    }
    EXPECT_GE(decks, 6);
}

}  // namespace
