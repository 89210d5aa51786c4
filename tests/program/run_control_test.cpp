// The whole program on small decks: console bytes, the results header, fatal stops.
#include <gtest/gtest.h>

#include "bad_decks.h"
#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;

namespace {

Deck shortDeck() {
    Deck d;
    d.Jmax = 3;
    d.nangdist = 5;
    d.nspect = 3;
    return d;
}

TEST(Console, ByteStreamOfAShortRun) {
    const RunOutput r = runDeck(shortDeck().text());
    ASSERT_EQ(r.status, 0) << r.console;
    // 16 substates * 3 * 5 * 2 * 3 = 1440 evaluations; step 40 / 3 cm-1.
    EXPECT_EQ(r.console,
              "  .14E+04 calculations will be performed\n"
              "step      =     13.333 cm-1 (      .053 nm)\n"
              "broadening=      2.000 cm-1\n"
              "  Calculating D elements,etc., Please wait ...\n"
              "  Done D elements, etc., Starting Spectrum\n"
              " \r ispect=   1/   3\r ispect=   2/   3\r ispect=   3/   3\n"
              "Stop - Program terminated.\n");
    EXPECT_TRUE(onlyDeckWarnings(r.errors)) << r.errors;
    EXPECT_FALSE(r.hasAngdist);
}

TEST(ResultsFile, HeaderOfALorentzianDeck) {
    Deck d = shortDeck();
    d.title1 = "Lorentzian header";
    d.control = 110;
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string pad = std::string(80 - 17, ' ');
    std::istringstream in(r.results);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 19u + 3u);
    const std::vector<std::string> expected = {
        "/* Lorentzian header" + pad,
        "/* Lorentzian, room temperature" + std::string(80 - 28, ' '),
        "/* Sin,Lamin,Pein =    .00000000      .00000000     1.00000000",
        "/* Sfin,Lamfin,Pefin =    .00000000      .00000000     1.00000000",
        "/* Jmin,Jmax =    .00000000     3.00000000",
        "/* nangdist,nspect =     5       3",
        "/* ifano =     0",
        "/* Bin,Bfin =   1.90000000     1.70000000",
        "/* Din,Dfin =    .00000000      .00000000",
        "/* SOAin,SOAfin =    .000000E+00      .000000E+00",
        "/* Te =     50000.00",
        "/* startnu,range =   49980.0000        40.0000",
        "/* ifin,iffin =     1       1",
        "/* gamin,gamfin =          .00            .00",
        "/* llamin,llamfin =    .00000000      .00000000",
        "/* Temperature=    300.00",
        "/* Lorentzian width dnu  =  2.00000000",
        "/* icntrl =   0 inuc =   1 ihun=   1",
        "/* Lambda(nm)   Beta     Intensity  wavenum",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "record " << i + 1;
    EXPECT_EQ(lines[19].substr(0, 3), "   ");
    EXPECT_EQ(lines[19].size(), 52u);
    EXPECT_EQ(lines[21].substr(lines[21].size() - 12), "   50020.000");
}

TEST(ResultsFile, FanoAndSpectrumOnlyHeaders) {
    Deck d = shortDeck();
    d.ifano = 1;
    d.g = 2.5;
    d.q = -1.25;
    d.control = 1;
    d.nangdist = 50;
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.results.find("\n/* nangdist,nspect =     2       3\n"), std::string::npos);
    EXPECT_NE(r.results.find("\n/* ifano =     1\n"), std::string::npos);
    EXPECT_NE(r.results.find("\n/* Temperature=    300.00\n/* Fano Lineshape \n"
                             "/* q,  g   =  -1.25000000     2.50000000\n/* icntrl =   1 inuc =   0 ihun=   0\n"),
              std::string::npos)
        << r.results;
    EXPECT_EQ(r.results.find("Lorentzian width"), std::string::npos);
    for (const Row& row : rowsOf(r.results)) EXPECT_EQ(row.beta, 0.0);
    EXPECT_NE(r.results.find("       .0000 "), std::string::npos);
    EXPECT_NE(r.console.find("broadening=      2.500 cm-1"), std::string::npos);
}

TEST(FatalStops, EveryDeckCheckThroughTheBinary) {
    for (const BadDeck& c : badDecks()) {
        Deck d = shortDeck();
        c.edit(d);
        const RunOutput r = runDeck(d.text());
        std::string expected;
        for (const std::string& line : c.lines) expected += line + "\n";
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.console, expected + "Stop - Program terminated.\n") << c.what;
        EXPECT_FALSE(r.hasResults) << c.what;
    }
}

TEST(FatalStops, MissingAndUnreadableDecks) {
    Workdir w;
    const RunOutput missing = w.run();
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.console,
              " Input error: cannot open velmorinin.dat: No such file or directory\nStop - Program terminated.\n");
    EXPECT_FALSE(missing.hasResults);

    std::string text = shortDeck().text();
    text.replace(text.find("    5    3"), 10, "    5   3x");
    const RunOutput bad = runDeck(text);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.console,
              " Input error: velmorinin.dat, record 6, columns 6-10\n cannot read '   3x' under (2(I5))\n"
              "Stop - Program terminated.\n");
    EXPECT_FALSE(bad.hasResults);
}

TEST(SpectrumOnly, PauseModeWritesAngdistAndContinuesAtEndOfInput) {
    Deck d = shortDeck();
    d.control = 2;
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(r.hasAngdist);
    // Each wavenumber shows its progress line, then the prompt; the last distribution stays.
    EXPECT_NE(r.console.find(" \r ispect=   1/   3\n Press Enter to continue\r ispect=   2/   3\n Press Enter to continue"),
              std::string::npos)
        << r.console;
    std::istringstream in(r.angdist);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 16), "    0.000000E+00");
    EXPECT_EQ(lines[4].substr(0, 16), "        3.141593");
    EXPECT_EQ(lines[0].size(), 32u);
}

// angdist.dat holds the distribution before the levels above the table limit are added. With
// Jmax = 30 the run sums J = 0 .. 25 angle by angle and then adds 26 .. 30; with Jmax = 25 it
// sums the same 0 .. 25 (unnormalised populations, the same tables) and adds nothing. So both
// runs write the same angdist.dat, byte for byte, on both engines, while their rows differ by
// the levels 26 .. 30. The fast engine has a path of its own on one thread.
TEST(PauseMode, AngdistHoldsTheLevelsBelowTheTableLimitOnBothEngines) {
    Deck d = shortDeck();
    d.control = 2;
    d.Bin = 0.5;
    d.Bfin = 0.45;
    d.Temperature = 1500;  // J = 26 .. 30 keep 50% to 70% of the population of J = 0
    d.nangdist = 7;
    d.nspect = 2;
    for (const char* engine : {"--engine=fast --threads=1", "--engine=fast --threads=3", "--engine=reference"}) {
        SCOPED_TRACE(engine);
        d.Jmax = 25;
        const RunOutput top = runDeck(d.text(), engine);
        d.Jmax = 30;
        const RunOutput high = runDeck(d.text(), engine);
        ASSERT_EQ(top.status, 0) << top.console;
        ASSERT_EQ(high.status, 0) << high.console;
        ASSERT_TRUE(high.hasAngdist);
        EXPECT_EQ(high.angdist, top.angdist);
        const auto rowsTop = rowsOf(top.results), rowsHigh = rowsOf(high.results);
        ASSERT_EQ(rowsHigh.size(), 2u);
        ASSERT_EQ(rowsTop.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) EXPECT_GT(rowsHigh[k].intensity, rowsTop[k].intensity);
    }
}

}  // namespace
