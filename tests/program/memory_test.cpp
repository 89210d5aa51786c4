// Runs under a limit on address space (ulimit -v, RLIMIT_AS) through the real binary: the largest
// decks of both models run inside the memory given for them, and a run whose tables do not fit
// says so in one line and stops with status 1, never with a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "angdist/table_sizes.h"
#include "deck_fixture.h"
#include "harness.h"
#include "results_text.h"
#include "run/readinfo.h"

using namespace velmorin_test;

namespace {

const std::string kNoMemory = "\n Not enough memory for this deck\nStop - Program terminated.\n";

// Singlet Phi to singlet Phi: Omega up to 3, the most projections any state has.
Deck phi(double Jmax) {
    Deck d = heavyTriplet(Jmax, 2);
    d.title1 = "Memory: singlet Phi, all components, 100 angles";
    d.Sin = d.Sfin = 0;
    d.Lamin = d.Lamfin = 3;
    d.Pein = d.Pefin = 1;
    d.Jmin = 3;
    return d;
}

std::string ulimit(long kib) { return "ulimit -v " + std::to_string(kib) + " &&"; }

struct Limit {
    const char* name;
    Deck deck;
    const char* args;
    long limitMiB;     // address space the run is given
    long residentMiB;  // the peak resident memory it may take
};

void PrintTo(const Limit& c, std::ostream* os) { *os << c.name; }

class WithinLimit : public ::testing::TestWithParam<Limit> {};

// The largest deck of each model runs to its end under the limit, whole, inside its peak.
TEST_P(WithinLimit, RunsToItsEnd) {
#ifdef VELMORIN_TEST_ASAN
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
    const Limit& c = GetParam();
    Workdir w;
    w.write("velmorinin.dat", c.deck.text());
    long maxRssKiB = 0;
    const RunOutput r = w.runProgram(VELMORIN_BINARY, c.args, "/dev/null", ulimit(c.limitMiB * 1024), &maxRssKiB);
    ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() > 300 ? r.console.size() - 300 : 0);
    EXPECT_TRUE(onlyDeckWarnings(r.errors)) << r.errors;
    expectWholeRecords(r.results);
    EXPECT_EQ(rowLines(r.results).size(), static_cast<std::size_t>(c.deck.nspect));
    EXPECT_GT(maxRssKiB, 0);
    EXPECT_LE(maxRssKiB, c.residentMiB * 1024) << "peak resident memory " << maxRssKiB << " KiB";
}

// Two threads: each further thread may take up to 72 MiB more address space (its stack and
// the allocator's reserve), little of it resident. One wavenumber at Jmax 300 keeps the test
// short; the tables are those of any number of wavenumbers.
INSTANTIATE_TEST_SUITE_P(
    LargestDecks, WithinLimit,
    ::testing::Values(Limit{"FaithfulJmax50", largestFaithfulTriplet(), "--threads 2", 128, 40},
                      Limit{"TextbookJmax300", heavyTriplet(300, 1), "--physics=textbook --engine=fast --threads 2", 1024,
                            600},
                      // No table at all: the lines of every level and their quadratic forms.
                      Limit{"TextbookJmax300Closed", heavyTriplet(300, 24), "--physics=textbook --threads 1", 64, 16}),
    [](const ::testing::TestParamInfo<Limit>& info) { return std::string(info.param.name); });

struct Short {
    const char* name;
    Deck deck;
    velmorin::Physics physics;
    const char* args;
};

void PrintTo(const Short& c, std::ostream* os) { *os << c.name; }

class ShortOfMemory : public ::testing::TestWithParam<Short> {};

// Address space for the tables alone, none for the program itself: the run cannot have its
// tables. One message line, the stop line, status 1; the results file, if the run got as far
// as creating it, holds whole records.
TEST_P(ShortOfMemory, SaysSoInOneLine) {
#ifdef VELMORIN_TEST_ASAN
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
    const Short& c = GetParam();
    const std::string text = c.deck.text();
    const velmorin::RunParams run =
        velmorin::checkedDeck(velmorin::splitDeckRecords(text, "velmorinin.dat"), "velmorinin.dat", c.physics);
    const long limitKiB = static_cast<long>(velmorin::tableBytes(run) / 1024);
    Workdir w;
    w.write("velmorinin.dat", text);
    const RunOutput r = w.runProgram(VELMORIN_BINARY, c.args, "/dev/null", ulimit(limitKiB));
    EXPECT_EQ(r.status, 1) << r.console;
    ASSERT_GE(r.console.size(), kNoMemory.size()) << r.console;
    EXPECT_EQ(r.console.substr(r.console.size() - kNoMemory.size()), kNoMemory) << r.console;
    EXPECT_EQ(r.console.find("Not enough memory"), r.console.rfind("Not enough memory")) << r.console;
    EXPECT_TRUE(onlyDeckWarnings(r.errors)) << r.errors;
    if (r.hasResults) {
        expectWholeRecords(r.results);
        EXPECT_EQ(r.results, headerOf(r.results));
    }
}

INSTANTIATE_TEST_SUITE_P(
    TablesDoNotFit, ShortOfMemory,
    ::testing::Values(Short{"FaithfulJmax50", largestFaithfulTriplet(), velmorin::Physics::faithful, "--threads 2"},
                      Short{"TextbookJmax300", heavyTriplet(300, 1), velmorin::Physics::textbook,
                            "--physics=textbook --engine=fast --threads 2"},
                      Short{"TextbookPhiOnFourThreads", phi(60), velmorin::Physics::textbook,
                            "--physics=textbook --engine=fast --threads 4"}),
    [](const ::testing::TestParamInfo<Short>& info) { return std::string(info.param.name); });

// --check builds the tables of the term-by-term engine for a grid engine: under a limit they do
// not fit, it gives the verdict that the run stops while it builds them, with the run's line, and
// status 1; never an abort. The largest faithful deck with address space for its tables alone,
// and the textbook singlet Phi deck at Jmax 300 of the benchmarks under 400 MB with the fast
// engine.
TEST(ShortOfMemoryCheck, SaysSoAsTheRunDoes) {
#ifdef VELMORIN_TEST_ASAN
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
    const std::string faithful = largestFaithfulTriplet().text();
    const velmorin::RunParams run = velmorin::checkedDeck(velmorin::splitDeckRecords(faithful, "velmorinin.dat"),
                                                          "velmorinin.dat", velmorin::Physics::faithful);
    struct Case {
        std::string deck;
        const char* args;
        long limitKiB;
    };
    const std::vector<Case> cases = {
        {faithful, "--check", static_cast<long>(velmorin::tableBytes(run) / 1024)},
        {slurp(std::filesystem::path(VELMORIN_SOURCE_DIR) / "bench" / "decks" / "textbook_phi_j300_memory.dat"),
         "--check --physics=textbook --engine=fast", 400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_FALSE(c.deck.empty());
        Workdir w;
        w.write("velmorinin.dat", c.deck);
        const RunOutput r = w.runProgram(VELMORIN_BINARY, c.args, "/dev/null", ulimit(c.limitKiB));
        EXPECT_EQ(r.status, 1) << r.console;
        ASSERT_GE(r.console.size(), kNoMemory.size()) << r.console;
        EXPECT_EQ(r.console.substr(r.console.size() - kNoMemory.size()), kNoMemory) << r.console;
        EXPECT_NE(r.console.find("Verdict: the run would stop while it builds its tables."), std::string::npos)
            << r.console;
        EXPECT_EQ(r.errors, "");
        EXPECT_FALSE(r.hasResults);
    }
}

// The textbook model's own engine, the closed form, needs no table: --check builds what it
// needs, and the deck whose tables do not fit in 400 MB runs there, as the run itself does.
TEST(ShortOfMemoryCheck, ClosedEngineNeedsNoTables) {
#ifdef VELMORIN_TEST_ASAN
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#endif
    const std::string deck =
        slurp(std::filesystem::path(VELMORIN_SOURCE_DIR) / "bench" / "decks" / "textbook_phi_j300_memory.dat");
    ASSERT_FALSE(deck.empty());
    for (const char* args : {"--check --physics=textbook", "--check --physics=textbook --engine=closed"}) {
        SCOPED_TRACE(args);
        Workdir w;
        w.write("velmorinin.dat", deck);
        const RunOutput r = w.runProgram(VELMORIN_BINARY, args, "/dev/null", ulimit(400000));
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_NE(r.console.find("Verdict: the deck would run."), std::string::npos) << r.console;
        EXPECT_EQ(r.console.find("Not enough memory"), std::string::npos) << r.console;
        EXPECT_FALSE(r.hasResults);
    }
}

}  // namespace
