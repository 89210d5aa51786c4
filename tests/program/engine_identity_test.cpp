// The fast engine against the term-by-term reference: the same results.dat, angdist.dat and
// console bytes on one thread and on many, for decks across the state pairings and modes.
#include <gtest/gtest.h>

#include <functional>

#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;

namespace {

struct EngineCase {
    const char* name;
    std::function<void(Deck&)> edit;
    int status;  // expected exit status
};

Deck small() {
    Deck d;
    d.Jmax = 8;
    d.nangdist = 9;
    d.nspect = 7;
    return d;
}

const std::vector<EngineCase>& engineCases() {
    static const std::vector<EngineCase> cases = {
        {"singlet Sigma to singlet Sigma", [](Deck&) {}, 0},
        {"singlet Sigma to singlet Pi", [](Deck& d) { d.Lamfin = 1; d.Te = 52000; d.startnu = 51970; d.range = 60; }, 0},
        {"singlet Pi to singlet Delta, components 1..3",
         [](Deck& d) { d.Lamin = 1; d.Lamfin = 2; d.Jmin = 1; d.ifin = 3; d.iffin = 3; }, 0},
        {"doublet Pi to doublet Pi",
         [](Deck& d) {
             d.Sin = d.Sfin = 0.5; d.Lamin = d.Lamfin = 1; d.Jmin = 0.5; d.Jmax = 7.5;
             d.SOAin = 123; d.SOAfin = 30; d.ifin = 3; d.iffin = 3; d.startnu = 49950; d.range = 100;
         }, 0},
        {"doublet Sigma to doublet Delta",
         [](Deck& d) {
             d.Sin = d.Sfin = 0.5; d.Lamfin = 2; d.Jmin = 0.5; d.Jmax = 6.5; d.SOAfin = -40; d.gamin = 0.02;
             d.ifin = 3; d.iffin = 3;
         }, 0},
        {"triplet Sigma, odd N only",
         [](Deck& d) {
             d.Sin = d.Sfin = 1; d.Pein = d.Pefin = -1; d.llamin = 1.984; d.llamfin = 1.5; d.gamin = -0.0084;
             d.Bin = 1.4377; d.Bfin = 0.819; d.ifin = 3; d.iffin = 3; d.startnu = 49900; d.range = 120;
         }, 0},
        // Omega_max = Lambda + S below zero: no projection, no term, and no small-d row.
        {"triplet with a negative Lambda",
         [](Deck& d) { d.Sin = d.Sfin = 1; d.Lamin = d.Lamfin = -5; d.ifin = 3; d.iffin = 3; }, 0},
        {"Fano lines", [](Deck& d) { d.ifano = 1; d.g = 3; d.q = 2; }, 0},
        {"spectrum only", [](Deck& d) { d.control = 1; }, 0},
        {"angular distributions and pauses", [](Deck& d) { d.control = 12; }, 0},
        {"levels above the table limit", [](Deck& d) { d.Jmax = 30; d.Temperature = 1500; d.dnu = 8; }, 0},
        {"doublet above the table limit",
         [](Deck& d) { d.Sin = d.Sfin = 0.5; d.Jmin = 0.5; d.Jmax = 27.5; d.ifin = 3; d.iffin = 3; d.Temperature = 2000; }, 0},
        {"Jmin above the table limit", [](Deck& d) { d.Jmin = 27; d.Jmax = 30; d.Temperature = 3000; }, 0},
        {"one wavenumber", [](Deck& d) { d.nspect = 1; }, 0},
        {"bad convergence after some rows",
         [](Deck& d) {
             d.Lamin = 1; d.Jmin = 1; d.Jmax = 3; d.nangdist = 7; d.nspect = 12; d.dnu = 0.01; d.Temperature = 0.2;
             d.Bin = 2; d.startnu = 49980; d.range = 22;
         }, 1},
    };
    return cases;
}

TEST(EngineIdentity, FastEngineWritesTheReferenceBytes) {
    for (const EngineCase& c : engineCases()) {
        Deck d = small();
        c.edit(d);
        Workdir w;
        w.write("velmorinin.dat", d.text());
        const RunOutput ref = w.run("--engine=reference");
        ASSERT_EQ(ref.status, c.status) << c.name << "\n" << ref.console;
        ASSERT_TRUE(ref.hasResults) << c.name;
        for (const char* args : {"--engine=fast --threads 1", "--threads=3", "--threads 16", ""}) {
            const RunOutput fast = w.run(args);
            EXPECT_EQ(fast.status, ref.status) << c.name << " " << args;
            EXPECT_EQ(fast.console, ref.console) << c.name << " " << args;
            EXPECT_EQ(fast.results, ref.results) << c.name << " " << args;
            EXPECT_EQ(fast.hasAngdist, ref.hasAngdist) << c.name << " " << args;
            EXPECT_EQ(fast.angdist, ref.angdist) << c.name << " " << args;
        }
    }
}

TEST(EngineIdentity, BadConvergenceKeepsTheRowsBeforeIt) {
    Deck d = small();
    engineCases().back().edit(d);
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 1);
    const auto rows = rowsOf(r.results);
    ASSERT_GE(rows.size(), 1u);
    ASSERT_LT(rows.size(), 12u);
    EXPECT_NE(r.console.find(" ispect=  " + std::to_string(rows.size() + 1) + "/  12\n Bad convergence in fitbeta\n"
                             " Would have exited with following parameters:\n  beta= "),
              std::string::npos)
        << r.console;
    EXPECT_NE(r.console.find("  error.\nStop - Program terminated.\n"), std::string::npos);
}

}  // namespace

namespace {

// Every thread count writes the bytes of one thread, whatever the tasks: fewer wavenumbers than
// threads (each cut into slices of the angle grid), about as many (slices that fill the last
// round, batches of wavenumbers cut into slices: 10 on 3 threads, 16 on 5), and many (batches
// of wavenumbers a task).
TEST(EngineIdentity, EveryThreadCountWritesTheSameBytes) {
    for (const int nspect : {3, 10, 16, 70}) {
        Deck d = small();
        d.Jmax = 12;
        d.nangdist = 41;
        d.nspect = nspect;
        Workdir w;
        w.write("velmorinin.dat", d.text());
        const RunOutput one = w.run("--threads=1");
        ASSERT_EQ(one.status, 0) << one.console;
        for (const int threads : {2, 3, 5, 8, 13, 16}) {
            const RunOutput many = w.run("--threads=" + std::to_string(threads));
            EXPECT_EQ(many.console, one.console) << nspect << " wavenumbers, " << threads << " threads";
            EXPECT_EQ(many.results, one.results) << nspect << " wavenumbers, " << threads << " threads";
            EXPECT_EQ(many.angdist, one.angdist) << nspect << " wavenumbers, " << threads << " threads";
        }
    }
}

}  // namespace
