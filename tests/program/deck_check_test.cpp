// velmorin --check and the command-line conventions, through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;

namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The deck's text with record n (1-based) replaced.
std::string withRecord(const Deck& d, int n, const std::string& record) {
    std::vector<std::string> lines = textLines(d.text());
    lines[static_cast<std::size_t>(n - 1)] = record;
    return linesText(lines);
}

Deck smallDeck() {
    Deck d;
    d.Jmax = 4;
    d.nangdist = 5;
    d.nspect = 3;
    return d;
}

TEST(DeckCheck, GoodDeckListsEveryFieldAndEndsWithTheRunSummary) {
    Deck d = smallDeck();
    d.Jmax = 20;      // the thermal population ends inside the J range
    d.startnu = 49840;  // the grid holds the whole band: P(20) lies at 49848 cm-1, the R head at 50016
    d.range = 180;
    d.nspect = 91;  // grid spacing 2 cm-1, the line width
    Workdir w;
    w.write("velmorinin.dat", d.text());
    const RunOutput check = w.run("--check");
    ASSERT_EQ(check.status, 0) << check.console;
    EXPECT_FALSE(check.hasResults) << "--check must not write results.dat";
    const RunOutput run = w.run();
    ASSERT_EQ(run.status, 0) << run.console;

    const std::vector<std::string> lines = linesOf(check.console);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    for (int n = 1; n <= 16; ++n)
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind("Record " + std::to_string(n) + "  ", 0) == 0; }),
                  1)
            << "record " << n;
    for (const char* line : {
             "  title1      1-80   'Test deck: singlet Sigma to singlet Sigma'",
             "  Sin         1-12   '          0.'  0",
             "  Jmax        13-24  '         20.'  20",
             "  nangdist    1-5    '    5'         5",
             "  dnu         6-17   '          2.'  2 cm-1",
             "  Temperature 42-53  '        300.'  300 K",
             "  Bin         1-12   '         1.9'  1.9 cm-1",
             "  startnu     1-12   '      49840.'  49840 cm-1",
             "  llamfin     13-24  '          0.'  0 cm-1",
             "  control     1-5    '    0'         0",
         })
        EXPECT_TRUE(has(line)) << line << "\n" << check.console;
    EXPECT_TRUE(has("0 warnings, 3 notes.")) << check.console;

    // The run's own three summary lines, as its console shows them.
    const std::vector<std::string> runLines = linesOf(run.console);
    const std::string summary = runLines[0] + "\n" + runLines[1] + "\n" + runLines[2] + "\n";
    EXPECT_NE(check.console.find("Verdict: the deck would run. The run's summary:\n" + summary), std::string::npos)
        << check.console;
    EXPECT_NE(check.console.find("Not checked: the convergence of the beta fit"), std::string::npos);
}

TEST(DeckCheck, NamedDeckIsReadInsteadOfTheDefault) {
    Workdir w;
    w.write("other.dat", smallDeck().text());
    const RunOutput r = w.run("--check other.dat");
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console.rfind("velmorin --check other.dat:", 0), 0u) << r.console;
}

// A deck the run stops on: --check exits 1, warns at the field, and ends with exactly the
// console lines of the run (its messages and the stop line).
TEST(DeckCheck, BadDecksEndWithTheMessagesTheRunStopsWith) {
    struct Case {
        const char* name;
        std::function<std::string()> deck;
        const char* warning;
    };
    auto edited = [](std::function<void(Deck&)> edit) {
        return [edit] {
            Deck d = smallDeck();
            edit(d);
            return d.text();
        };
    };
    const std::vector<Case> cases = {
        {"Jmax above 50", edited([](Deck& d) { d.Jmax = 60; }), "stops on this value: the tables hold J up to 50"},
        {"201 angles", edited([](Deck& d) { d.nangdist = 201; }), "stops on this value: more than 100 angles"},
        {"spin 0.7", edited([](Deck& d) { d.Sin = d.Sfin = 0.7; }), "stops on this value: the spin must be 0, 0.5 or 1"},
        {"spin not conserved", edited([](Deck& d) { d.Sfin = 1; }), "Sfin must equal Sin (spin conservation)"},
        {"symmetry labels", edited([](Deck& d) { d.Pefin = -1; }), "with Pein +1 needs Pefin +1"},
        {"control digit 5", edited([](Deck& d) { d.control = 15; }), "the last digit (run control) must be 0, 1 or 2"},
        {"temperature 0", edited([](Deck& d) { d.Temperature = 0; }), "the temperature must be above 0 K"},
        {"ifano 2", edited([](Deck& d) { d.ifano = 2; }), "it must be 0 (Lorentzian) or 1 (Fano)"},
        {"width 0", edited([](Deck& d) { d.dnu = 0; }), "the Lorentzian width must be above 0"},
        {"Fano width 0", edited([](Deck& d) { d.ifano = 1; d.g = 0; }), "the Fano width must not be 0"},
        {"half-integral singlet J", edited([](Deck& d) { d.Jmin = 0.5; }), "J must be a whole number"},
        {"integral doublet J",
         edited([](Deck& d) { d.Sin = d.Sfin = 0.5; d.Jmin = 1; d.Jmax = 3.5; }), "J must be half-integral"},
        {"Jmin above Jmax", edited([](Deck& d) { d.Jmin = 5; }), "Jmin is above Jmax"},
        {"no wavenumber", edited([](Deck& d) { d.nspect = 0; }), "stops on this value: no wavenumber"},
        {"two angles", edited([](Deck& d) { d.nangdist = 2; }), "fewer than 3 angles cannot determine beta"},
        {"component code 7", edited([](Deck& d) { d.iffin = 7; }), "the code must be 1 .. 6"},
        {"doublet Pi with B 0",
         edited([](Deck& d) { d.Sin = d.Sfin = 0.5; d.Lamin = 1; d.Jmin = 0.5; d.Jmax = 3.5; d.Bin = 0; }),
         "B must not be 0 for a doublet Pi or Delta state"},
        {"table build stops (triplet with Lambda -1)",
         edited([](Deck& d) { d.Sin = d.Sfin = 1; d.Lamin = d.Lamfin = -1; }), "unusual: a negative Lambda"},
        {"unreadable field", [] { return withRecord(smallDeck(), 8, "       1.9.3         1.7"); },
         "a real field holds a sign, digits with one decimal point at most"},
        // Written as a real, but beyond the largest single-precision value: a range problem.
        {"real beyond single precision", [] { return withRecord(smallDeck(), 8, "      1.E308         1.7"); },
         "Bin         1-12   '      1.E308'  cannot be read as a number\n      warning: out of range: beyond single "
         "precision, in which the run reads its values (3.4028235E+38 at most in size)\n"},
        {"short deck", [] { return std::string("only a title\n"); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workdir w;
        w.write("velmorinin.dat", c.deck());
        const RunOutput run = w.run();
        ASSERT_EQ(run.status, 1) << run.console;
        const RunOutput check = w.run("--check");
        EXPECT_EQ(check.status, 1) << check.console;
        EXPECT_TRUE(endsWith(check.console, "Its console would show:\n" + run.console)) << check.console;
        if (c.warning) {
            EXPECT_NE(check.console.find(c.warning), std::string::npos) << check.console;
        }
        EXPECT_FALSE(check.hasResults);
    }
}

TEST(DeckCheck, MissingDeckIsTheRunsInputError) {
    Workdir w;
    const RunOutput r = w.run("--check");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endsWith(r.console, "Its console would show:\n"
                                    " Input error: cannot open velmorinin.dat: No such file or directory\n"
                                    "Stop - Program terminated.\n"))
        << r.console;
}

// Fields that read otherwise than they look, and values that run but are unusual.
TEST(DeckCheck, WarnsAboutImplicitDecimalsAndUnusualValues) {
    struct Case {
        const char* name;
        std::string deck;
        const char* warning;
    };
    Deck hot = smallDeck(), negB = smallDeck(), wide = smallDeck(), offGrid = smallDeck(), fine = smallDeck();
    hot.Temperature = 20000;
    negB.Bfin = -1.7;
    wide.dnu = 50;
    offGrid.startnu = 30000;
    fine.nspect = 101;
    fine.dnu = 0.2;
    const std::vector<Case> cases = {
        {"digits under F12.8", withRecord(smallDeck(), 8, "          15         1.7"),
         "warning: no decimal point, so the digits are scaled by 10^-8: '15' reads 1.5E-07 (write '15.' for 15)"},
        {"digits and exponent", withRecord(smallDeck(), 8, "        15E2         1.7"),
         "'15E2' reads 1.5E-05 (write '15.E2' for 1500)"},
        {"digits under F12.5",
         withRecord(smallDeck(), 7, "    0          2.          0.          0.         300"),
         "scaled by 10^-5: '300' reads 0.003 (write '300.' for 300)"},
        {"blank inside a field", withRecord(smallDeck(), 8, "       1 .9          1.7"),
         "blanks inside the field are ignored: '1 .9' reads 1.9"},
        {"beyond the last field", withRecord(smallDeck(), 5, "          0.          4.          9."),
         "columns 25-36 are not read: '          9.'"},
        {"hot", hot.text(), "unusual: a temperature above 10000 K"},
        {"negative B", negB.text(), "unusual: a negative rotational constant"},
        {"width beyond the range", wide.text(), "unusual: the line width 50 cm-1 is larger than the whole range of 40 cm-1"},
        {"grid off the band", offGrid.text(), "unusual: the grid 30000 .. 30040 cm-1 misses the band"},
        {"lines narrower than the grid", fine.text(), "the grid spacing 0.4 cm-1 is larger than the line width"},
        {"population cut off", hot.text(), "the band is cut off at Jmax"},
        {"control value of five digits", withRecord(smallDeck(), 16, "99999"),
         "warning: unusual: outside 0 .. 999: a control value has three digits"},
        {"negative control value", withRecord(smallDeck(), 16, "   -1"),
         "warning: unusual: outside 0 .. 999: a control value has three digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutput r = runDeck(c.deck, "--check");
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_NE(r.console.find(c.warning), std::string::npos) << r.console;
    }
    // A zero needs no decimal point.
    const RunOutput zero = runDeck(withRecord(smallDeck(), 9, "           0           0"), "--check");
    EXPECT_EQ(zero.console.find("no decimal point"), std::string::npos) << zero.console;
}

// The cut-off warning compares the top levels (J = Jmax - 1, Jmax) with the most populated one,
// here J = 0 at zero energy: J = 3 of a singlet Sigma holds exp(-(hc/k) 12 B / T) of it, with
// hc/k = 1.43883 cm K. At 300 K the 10% threshold lies at B = 40.0 cm-1: B = 38 leaves 11.2%,
// B = 42 leaves 8.9%.
TEST(DeckCheck, CutOffWarningOnBothSidesOfTenPerCent) {
    struct Case { double B; bool warns; };
    for (const Case& c : {Case{38.0, true}, Case{42.0, false}}) {
        SCOPED_TRACE(c.B);
        Deck d = smallDeck();
        d.Bin = c.B;
        const RunOutput r = runDeck(d.text(), "--check");
        EXPECT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.console.find("the band is cut off at Jmax") != std::string::npos, c.warns) << r.console;
        if (c.warns) {
            EXPECT_NE(r.console.find("at 300 K the top levels still hold 11% of the largest population"),
                      std::string::npos) << r.console;
        }
    }
}

TEST(Options, HelpVersionAndUnknownOptions) {
    struct Case {
        const char* args;
        int status;
        std::string out, err;  // text the output starts with, text the error output holds
    };
    const std::vector<Case> cases = {
        {"--help", 0, "Usage: velmorin [OPTION]... [DECK]\n", ""},
        {"-h", 0, "Usage: velmorin [OPTION]... [DECK]\n", ""},
        {"--version", 0, std::string("velmorin ") + VELMORIN_VERSION + "\n", ""},
        {"--bogus", 2, "", "velmorin: unknown option '--bogus'\nTry 'velmorin --help' for more information.\n"},
        {"-x", 2, "", "velmorin: unknown option '-x'\n"},
        {"a.dat b.dat", 2, "", "velmorin: more than one deck: 'a.dat' and 'b.dat'\n"},
        {"--check a.dat b.dat", 2, "", "more than one deck: 'a.dat' and 'b.dat'"},
        {"b.dat --check a.dat", 2, "", "more than one deck: 'b.dat' and 'a.dat'"},
        {"--results", 2, "", "--results needs a file name"},
        {"--angdist=", 2, "", "--angdist needs a file name"},
        {"--results velmorinin.dat", 2, "", "--results names the deck 'velmorinin.dat': the run would replace it"},
        {"my.dat --angdist ./my.dat", 2, "", "--angdist names the deck 'my.dat'"},
        {"--results out.dat --angdist=out.dat", 2, "", "--results and --angdist name the same file 'out.dat'"},
        {"--threads", 2, "", "--threads needs a number"},
        {"--physics=exact", 2, "", "--physics is --physics=faithful or --physics=textbook"},
        {"--physics", 2, "", "--physics is --physics=faithful or --physics=textbook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Workdir w;
        w.write("velmorinin.dat", smallDeck().text());
        const RunOutput r = w.run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.console.rfind(c.out, 0), 0u) << r.console;
        EXPECT_NE(r.errors.find(c.err), std::string::npos) << r.errors;
        if (c.status == 2) {
            EXPECT_TRUE(r.console.empty()) << r.console;
        } else {
            EXPECT_TRUE(r.errors.empty()) << r.errors;
        }
        EXPECT_FALSE(r.hasResults) << "an option other than a run must not write results.dat";
    }
}

// The default model is the faithful one: naming it changes no byte of a run or of a check.
TEST(Options, PhysicsFaithfulIsTheDefault) {
    Workdir w;
    w.write("velmorinin.dat", smallDeck().text());
    const RunOutput plain = w.run();
    const RunOutput named = w.run("--physics=faithful");
    ASSERT_EQ(plain.status, 0) << plain.console;
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.console, plain.console);
    EXPECT_EQ(named.results, plain.results);
    const RunOutput check = w.run("--check");
    EXPECT_EQ(w.run("--physics=faithful --check").console, check.console);
    EXPECT_EQ(w.run("--check --physics=faithful").console, check.console);
    const RunOutput textbook = w.run("--physics=textbook --engine=reference");
    EXPECT_EQ(textbook.status, 0) << textbook.console;
}

// A model that projects the distribution onto P0 and P2 fits nothing: the check says so instead
// of leaving the fit's convergence unchecked, and the run of the deck has no fit to stop on.
TEST(DeckCheck, ProjectedMomentsNeedNoFit) {
    Workdir w;
    w.write("velmorinin.dat", smallDeck().text());
    const RunOutput check = w.run("--check --physics=textbook");
    EXPECT_EQ(check.status, 0) << check.console;
    EXPECT_NE(check.console.find("exact projections of the distribution onto P0 and P2"), std::string::npos)
        << check.console;
    EXPECT_EQ(check.console.find("convergence of the beta fit"), std::string::npos) << check.console;
    EXPECT_EQ(w.run("--check").console.find("exact projections"), std::string::npos);
}

}  // namespace
