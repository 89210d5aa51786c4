// What a run says about its deck on standard error, named decks and outputs, and the band
// remarks of --check, through the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bad_decks.h"
#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;

namespace {

// A band whose populated lines all lie on the grid: P(20) at 49848 cm-1, the R head at 50016.2
// (B 1.9 / 1.7 cm-1, Te 50000 cm-1, 300 K: J = 20 still holds 10% of the largest population).
Deck wholeBand() {
    Deck d;
    d.Jmax = 20;
    d.nangdist = 5;
    d.startnu = 49840;
    d.range = 180;
    d.nspect = 91;
    return d;
}

const std::string kPointer = "velmorin: run 'velmorin --check' for the whole deck";

// Every refused deck: the run's console is unchanged, and standard error holds the record, the
// field, its text and value, and the rule it breaks, in the words of --check, then the pointer.
TEST(RunAdvice, RefusedDeckNamesFieldValueAndRule) {
    // what -> record, field and columns, text and value, rule
    const std::map<std::string, std::string> expected = {
        {"Jmax above 50", "record 5, Jmax (columns 13-24) '        50.5' reads 50.5: the run stops on this value: "
                          "the tables hold J up to 50; the textbook model goes up to J = 300 "
                          "(--physics=textbook; physics=\"textbook\" in Python)"},
        {"nangdist above 100, checked before the control digit",
         "record 6, nangdist (columns 1-5) '  150' reads 150: the run stops on this value: more than 100 angles"},
        {"singlet with Lambda 4", "record 3, Lamin (columns 13-24) '          4.' reads 4: the run stops on this "
                                  "value: a singlet state has Lambda 0, 1, 2 or 3"},
        {"spin 1.5", "record 3, Sin (columns 1-12) '         1.5' reads 1.5: the run stops on this value: the spin "
                     "must be 0, 0.5 or 1"},
        {"doublet Phi", "record 3, Lamin (columns 13-24) '          3.' reads 3: the run stops on this value: a "
                        "doublet state has Lambda at most 2"},
        {"triplet Pi", "record 3, Lamin (columns 13-24) '          1.' reads 1: the run stops on this value: a "
                       "triplet state must be a Sigma state (Lambda 0)"},
        {"final singlet Lambda 5", "record 4, Lamfin (columns 13-24) '          5.' reads 5: the run stops on this "
                                   "value: a singlet state has Lambda 0, 1, 2 or 3"},
        {"final doublet Phi", "record 4, Lamfin (columns 13-24) '          3.' reads 3: the run stops on this value: "
                              "a doublet state has Lambda at most 2"},
        {"final triplet Pi", "record 4, Lamfin (columns 13-24) '          1.' reads 1: the run stops on this value: "
                             "a triplet state must be a Sigma state (Lambda 0)"},
        {"ifin 7", "record 13, ifin (columns 1-5) '    7' reads 7: the run stops on this value: the code must be 1 .. 6"},
        {"iffin 0", "record 13, iffin (columns 6-10) '    0' reads 0: the run stops on this value: the code must be 1 .. 6"},
        {"singlet Sigma + to -", "record 4, Pefin (columns 25-36) '         -1.' reads -1: the run stops on this "
                                 "value: a singlet Sigma pair with Pein +1 needs Pefin +1"},
        {"singlet Sigma - to +", "record 4, Pefin (columns 25-36) '          1.' reads 1: the run stops on this "
                                 "value: a singlet Sigma pair with Pein -1 needs Pefin -1"},
        {"spin not conserved", "record 4, Sfin (columns 1-12) '          1.' reads 1: the run stops on this value: "
                               "Sfin must equal Sin (spin conservation)"},
        {"control digit 5", "record 16, control (columns 1-5) '    5' reads 5: the run stops on this value: the last "
                            "digit (run control) must be 0, 1 or 2"},
        {"control 219", "record 16, control (columns 1-5) '  219' reads 219: the run stops on this value: the last "
                        "digit (run control) must be 0, 1 or 2"},
        {"Jmin not integral", "record 5, Jmin (columns 1-12) '         0.5' reads 0.5: the run stops on this value: "
                              "J must be a whole number for a singlet or triplet state"},
        {"Jmax not integral", "record 5, Jmax (columns 13-24) '         6.5' reads 6.5: the run stops on this value: "
                              "J must be a whole number for a singlet or triplet state"},
        {"doublet Jmin 3.0", "record 5, Jmin (columns 1-12) '          3.' reads 3: the run stops on this value: J "
                             "must be half-integral (0.5, 1.5, ...) for a doublet state"},
        {"doublet Jmin 2.7", "record 5, Jmin (columns 1-12) '         2.7' reads 2.7: the run stops on this value: J "
                             "must be half-integral (0.5, 1.5, ...) for a doublet state"},
        {"doublet Jmin 0.3", "record 5, Jmin (columns 1-12) '         0.3' reads 0.3: the run stops on this value: J "
                             "must be half-integral (0.5, 1.5, ...) for a doublet state"},
        {"doublet Jmax 3.2", "record 5, Jmax (columns 13-24) '         3.2' reads 3.2: the run stops on this value: J "
                             "must be half-integral (0.5, 1.5, ...) for a doublet state"},
        {"nspect 0", "record 6, nspect (columns 6-10) '    0' reads 0: the run stops on this value: no wavenumber"},
        {"two angles without the spectrum-only digit",
         "record 6, nangdist (columns 1-5) '    2' reads 2: the run stops on this value: fewer than 3 angles cannot "
         "determine beta"},
        {"control 1000 counts as a normal run",
         "record 6, nangdist (columns 1-5) '    1' reads 1: the run stops on this value: fewer than 3 angles cannot "
         "determine beta"},
        {"zero temperature", "record 7, Temperature (columns 42-53) '          0.' reads 0: the run stops on this "
                             "value: the temperature must be above 0 K"},
        {"ifano 2", "record 7, ifano (columns 1-5) '    2' reads 2: the run stops on this value: it must be 0 "
                    "(Lorentzian) or 1 (Fano)"},
        {"zero Lorentzian width", "record 7, dnu (columns 6-17) '          0.' reads 0: the run stops on this value: "
                                  "the Lorentzian width must be above 0"},
        {"zero Fano width", "record 7, g (columns 18-29) '          0.' reads 0: the run stops on this value: the "
                            "Fano width must not be 0"},
        {"Jmin above Jmax", "record 5, Jmin (columns 1-12) '          7.' reads 7: the run stops on this value: Jmin "
                            "is above Jmax"},
        {"negative Jmin", "record 5, Jmin (columns 1-12) '         -1.' reads -1: the run stops on this value: J below 0"},
        {"Pein 0 for a Pi state", "record 3, Pein (columns 25-36) '          0.' reads 0: the run stops on this value: "
                                  "it must be +1 or -1"},
        {"doublet Pi with B = 0", "record 8, Bin (columns 1-12) '          0.' reads 0: the run stops on this value: B "
                                  "must not be 0 for a doublet Pi or Delta state"},
    };
    for (const BadDeck& c : badDecks()) {
        SCOPED_TRACE(c.what);
        const auto it = expected.find(c.what);
        ASSERT_NE(it, expected.end()) << "no expected explanation for this refused deck";
        Deck d;
        c.edit(d);
        const RunOutput r = runDeck(d.text());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, linesText(c.lines) + "Stop - Program terminated.\n");
        const std::vector<std::string> errors = textLines(r.errors);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), kPointer);
        // Warnings of other fields may come first; the explanation is the line before the pointer.
        ASSERT_GE(errors.size(), 2u) << r.errors;
        EXPECT_EQ(errors[errors.size() - 2], "velmorin: velmorinin.dat, " + it->second) << r.errors;
    }
}

// A deck that runs: --check's warnings on standard error, one line each, in --check's words;
// the console is the specified one (the temperature does not enter the summary).
TEST(RunAdvice, WarningsOfARunThatGoesOn) {
    const Deck clean = wholeBand();
    std::vector<std::string> records = textLines(clean.text());
    records[6].replace(41, 12, "         300");  // Temperature without a decimal point
    const std::string deck = linesText(records);

    const RunOutput plain = runDeck(clean.text());
    ASSERT_EQ(plain.status, 0) << plain.console;
    EXPECT_EQ(plain.errors, "") << "a deck without a warning runs silently on standard error";

    Workdir w;
    w.write("velmorinin.dat", deck);
    const RunOutput r = w.run();
    ASSERT_EQ(r.status, 0) << r.console;
    const std::vector<std::string> errors = textLines(r.errors);
    ASSERT_EQ(errors.size(), 2u) << r.errors;
    EXPECT_EQ(errors[0], "velmorin: velmorinin.dat, record 7, Temperature (columns 42-53) '         300' reads 0.003: "
                         "warning: no decimal point, so the digits are scaled by 10^-5: '300' reads 0.003 (write "
                         "'300.' for 300)");
    EXPECT_EQ(errors[1], "velmorin: velmorinin.dat, record 7, Temperature (columns 42-53) '         300' reads 0.003: "
                         "warning: unusual: below 1 K only the lowest level is populated");
    const RunOutput check = w.run("--check");
    for (const std::string& line : errors)
        EXPECT_NE(check.console.find(line.substr(line.find(": warning: ") + 2)), std::string::npos) << line;
    EXPECT_EQ(r.console, plain.console);
}

// A control value beyond its three digits runs as a normal run, but not silently: standard error
// says so in the words of --check, and the console is the one of control value 0.
TEST(RunAdvice, ControlValueBeyondThreeDigitsIsWarnedAbout) {
    const Deck clean = wholeBand();
    Deck big = clean;
    big.control = 99999;
    const RunOutput plain = runDeck(clean.text());
    const RunOutput r = runDeck(big.text());
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, plain.console);
    EXPECT_EQ(r.errors, "velmorin: velmorinin.dat, record 16, control (columns 1-5) '99999' reads 99999: warning: "
                        "unusual: outside 0 .. 999: a control value has three digits; this one is not split into "
                        "digits, and the run goes as a normal run\n");
}

// The golden decks named on the command line, with named outputs: standard output and both files
// are the golden bytes; standard error holds only the decks' warnings.
TEST(RunAdvice, GoldenDecksNamedKeepEveryByte) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(VELMORIN_SOURCE_DIR) / "tests" / "golden";
    int decks = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory()) continue;
        const fs::path dir = entry.path();
        SCOPED_TRACE(dir.filename().string());
        Workdir w;
        w.write("deck.dat", slurp(dir / "velmorinin.dat"));
        const RunOutput r = w.run("deck.dat --results r.dat --angdist a.dat");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.console, slurp(dir / "console.txt"));
        EXPECT_EQ(slurp(w.path() / "r.dat"), slurp(dir / "results.dat"));
        EXPECT_EQ(fs::exists(w.path() / "a.dat"), fs::exists(dir / "angdist.dat"));
        if (fs::exists(dir / "angdist.dat")) {
            EXPECT_EQ(slurp(w.path() / "a.dat"), slurp(dir / "angdist.dat"));
        }
        EXPECT_FALSE(r.hasResults || r.hasAngdist);
        EXPECT_TRUE(onlyDeckWarnings(r.errors, "deck.dat")) << r.errors;
        ++decks;
    }
    EXPECT_GE(decks, 6);
}

// A named deck, named outputs: the same bytes as the plain run in a directory of its own, and
// messages that name the paths given.
TEST(RunAdvice, NamedDeckAndOutputs) {
    Deck d;
    d.control = 2;  // also angdist.dat
    const RunOutput plain = runDeck(d.text());
    ASSERT_EQ(plain.status, 0) << plain.console;

    Workdir w;
    std::filesystem::create_directory(w.path() / "decks");
    std::filesystem::create_directory(w.path() / "out");
    w.write("decks/cold.dat", d.text());
    const RunOutput named = w.run("decks/cold.dat --results out/r300.dat --angdist=out/a300.dat");
    EXPECT_EQ(named.status, 0) << named.console;
    EXPECT_EQ(named.console, plain.console);
    EXPECT_EQ(slurp(w.path() / "out/r300.dat"), plain.results);
    EXPECT_EQ(slurp(w.path() / "out/a300.dat"), plain.angdist);
    EXPECT_FALSE(named.hasResults);
    EXPECT_FALSE(named.hasAngdist);

    // The deck alone: results.dat and angdist.dat in the working directory.
    const RunOutput deckOnly = w.run("decks/cold.dat");
    EXPECT_EQ(deckOnly.console, plain.console);
    EXPECT_EQ(deckOnly.results, plain.results);

    struct Case {
        const char* args;
        std::string line;  // the console line that names the path
    };
    const std::vector<Case> cases = {
        {"decks/missing.dat", " Input error: cannot open decks/missing.dat: No such file or directory"},
        {"decks/cold.dat --results nodir/r.dat", " Output error: cannot create nodir/r.dat: No such file or directory"},
        {"decks/cold.dat --angdist nodir/a.dat", " Output error: cannot create nodir/a.dat: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunOutput r = w.run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.console.find(c.line + "\n"), std::string::npos) << r.console;
    }
    std::string shortDeck = d.text();
    shortDeck.resize(shortDeck.find("\n") + 1);
    w.write("decks/short.dat", shortDeck);
    const RunOutput r = w.run("decks/short.dat");
    EXPECT_EQ(r.console, " Input error: decks/short.dat ends before record 2 (a deck has 16 records)\n"
                         "Stop - Program terminated.\n");
    EXPECT_EQ(r.errors, "velmorin: decks/short.dat is refused: Input error: decks/short.dat ends before record 2 (a "
                        "deck has 16 records)\n" +
                            kPointer + " (velmorin --check decks/short.dat)\n");
}

// --check and the band: its extent always shown, a grid that covers only part of it, constants
// no diatomic molecule has, a line width above the whole band.
TEST(RunAdvice, BandAwareCheck) {
    struct Case {
        const char* name;
        Deck deck;
        std::vector<std::string> found;  // texts the report holds
        int warnings;
    };
    Deck partial = wholeBand(), bigB = wholeBand(), hot = wholeBand(), wide;
    partial.startnu = 49980;  // the P branch below 49980 cm-1 is off the grid
    partial.range = 40;
    partial.nspect = 21;
    bigB.Bfin = 395;
    hot.Temperature = 60000;
    wide.Jmax = 4;
    wide.startnu = 49900;  // lines at 49982.4 (P(4)) .. 50013 cm-1 (R(4))
    wide.range = 200;
    wide.nspect = 101;
    wide.dnu = 50;
    const std::vector<Case> cases = {
        {"whole band",
         wholeBand(),
         {"  band: the lines of the populated levels (above 1% of the largest population) lie at 49848 .. 50016.2 cm-1"},
         0},
        {"grid covers part of the band",
         partial,
         {"  band: the lines of the populated levels (above 1% of the largest population) lie at 49848 .. 50016.2 cm-1",
          "warning: unusual: the grid 49980 .. 50020 cm-1 covers only part of the band: the populated lines lie at "
          "49848 .. 50016.2 cm-1; the lines below 49980 cm-1 are cut off"},
         1},
        {"B of 395 cm-1", bigB, {"warning: unusual: B above 100 cm-1: more than any diatomic molecule has"}, -1},
        {"60000 K", hot, {"warning: unusual: a temperature above 50000 K"}, -1},
        {"line width above the band",
         wide,
         {"warning: unusual: the line width 50 cm-1 is wider than the whole band (49982.4 .. 50013 cm-1)",
          "the band is cut off at Jmax"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutput r = runDeck(c.deck.text(), "--check");
        EXPECT_EQ(r.status, 0) << r.console;
        for (const std::string& text : c.found) EXPECT_NE(r.console.find(text), std::string::npos) << r.console;
        if (c.warnings >= 0) {
            const std::string count = std::to_string(c.warnings) + (c.warnings == 1 ? " warning," : " warnings,");
            EXPECT_NE(r.console.find("\n" + count), std::string::npos) << r.console;
        }
    }
}

// A record deleted (a blank line left at the end) or a line inserted: one remark for the deck,
// none per field, in --check and on the run's standard error.
TEST(RunAdvice, ShiftedRecordsAreSaidOnce) {
    const std::vector<std::string> records = textLines(wholeBand().text());
    std::vector<std::string> deleted = records, inserted = records;
    deleted.erase(deleted.begin() + 8);  // record 9, the distortion constants
    deleted.push_back("");
    inserted.insert(inserted.begin() + 5, "  the numbers of angles and wavenumbers follow");
    struct Case {
        const char* name;
        std::string deck;
        std::string remark;
    };
    const std::vector<Case> cases = {
        {"record 9 deleted", linesText(deleted),
         "record 8: warning: the records look shifted: from record 11 on, each holds what belongs in the next record, "
         "as if one of records 8 .. 11 had been deleted; the warnings of records 8 .. 16 are left out"},
        {"a line inserted at record 6", linesText(inserted),
         "record 6: warning: the records look shifted: from record 7 on, each holds what belongs in the record before, "
         "as if a line had been inserted at record 6; the warnings of records 6 .. 16 are left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workdir w;
        w.write("velmorinin.dat", c.deck);
        const RunOutput check = w.run("--check");
        const std::string remark = c.remark.substr(c.remark.find("warning: "));
        EXPECT_NE(check.console.find("\n    " + remark + "\n"), std::string::npos) << check.console;
        EXPECT_NE(check.console.find("\n1 warning,"), std::string::npos) << check.console;
        const RunOutput run = w.run();
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> errors = textLines(run.errors);
        ASSERT_EQ(errors.size(), 3u) << run.errors;
        EXPECT_EQ(errors[0], "velmorin: velmorinin.dat, " + c.remark);
        EXPECT_EQ(errors[1].rfind("velmorin: velmorinin.dat is refused: ", 0), 0u) << errors[1];
        EXPECT_EQ(errors[2], kPointer);
    }

    // Deleted without a line left at the end: the deck is short, and it says how.
    deleted.pop_back();
    const std::string shift = "the records look shifted: from record 11 on, each holds what belongs in the next "
                              "record, as if one of records 8 .. 11 had been deleted";
    Workdir w;
    w.write("velmorinin.dat", linesText(deleted));
    const RunOutput check = w.run("--check");
    EXPECT_NE(check.console.find("The deck ends before record 16. Read with blank records after its end:\n"
                                 "    warning: " + shift + "\n"),
              std::string::npos)
        << check.console;
    const RunOutput run = w.run();
    EXPECT_EQ(run.console, " Input error: velmorinin.dat ends before record 16 (a deck has 16 records)\n"
                           "Stop - Program terminated.\n");
    EXPECT_EQ(run.errors, "velmorin: velmorinin.dat, read with blank records after its end: warning: " + shift +
                              "\nvelmorin: velmorinin.dat is refused: Input error: velmorinin.dat ends before record "
                              "16 (a deck has 16 records)\n" + kPointer + "\n");
}

}  // namespace
