// The deck reader: fields, derived values and every check in its order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <unistd.h>

#include "bad_decks.h"
#include "deck_fixture.h"
#include "records/cancel.h"
#include "run/readinfo.h"

using namespace velmorin;
using velmorin_test::BadDeck;
using velmorin_test::badDecks;
using velmorin_test::Deck;

namespace {

// Per process: CTest runs the cases of this file side by side.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("velmorin_readinfo_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// Message lines of a fatal stop as the console shows them (the line control not shown).
std::vector<std::string> linesOf(const FatalStop& e) {
    std::vector<std::string> out;
    for (const FreeRecord& r : e.records())
        for (const std::string& line : freeRecords(r)) out.push_back(line.substr(1));
    return out;
}

struct Outcome {
    std::optional<RunParams> run;
    std::vector<std::string> messages;
};

Outcome readText(const std::string& text, const std::string& name = "deck.dat") {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    Outcome o;
    try {
        int control = 0;
        RunParams run = parseDeck(readDeckRecords(path), control, path);
        checkDeck(run, control);
        o.run = run;
    } catch (const FatalStop& e) {
        o.messages = linesOf(e);
    }
    std::filesystem::remove(path);
    return o;
}

Outcome read(const Deck& d) { return readText(d.text()); }

TEST(DeckReader, FieldsOfAGoodDeck) {
    Deck d;
    d.title1 = "short title";
    d.control = 12;
    const Outcome o = read(d);
    ASSERT_TRUE(o.run) << (o.messages.empty() ? "" : o.messages[0]);
    const RunParams& r = *o.run;
    EXPECT_EQ(r.cmn.title1, "short title" + std::string(69, ' '));
    EXPECT_EQ(r.cmn.title1.size(), 80u);
    EXPECT_EQ(r.nangdist, 7);
    EXPECT_EQ(r.cmn.nspect, 5);
    EXPECT_EQ(r.spectra.Bin, 1.9f);
    EXPECT_EQ(r.spectra.Te, 50000.0f);
    EXPECT_EQ(r.broad.dnu, 2.0f);
    EXPECT_EQ(r.spectra.instate, 1);
    EXPECT_EQ(r.spectra.finstate, 1);
    EXPECT_EQ(r.spectra.icntrl, 2);
    EXPECT_EQ(r.spectra.inuc, 1);
    EXPECT_EQ(r.spectra.Jtabmax, 6.0f);
    EXPECT_EQ(r.cmn.Fminin, 1.0f);
    EXPECT_EQ(r.cmn.Fmaxin, 1.0f);
}

TEST(DeckReader, CrlfLineEndsAndTextBeyondTheLastFieldReadTheSame) {
    Deck d;
    std::string crlf, extra;
    for (char c : d.text()) {
        if (c == '\n') { crlf += "\r\n"; extra += "   trailing words\n"; }
        else { crlf += c; extra += c; }
    }
    const Outcome a = read(d), b = readText(crlf), c = readText(extra);
    ASSERT_TRUE(a.run && b.run && c.run);
    EXPECT_EQ(a.run->cmn.title1, b.run->cmn.title1);
    EXPECT_EQ(a.run->cmn.title2, b.run->cmn.title2);
    EXPECT_EQ(a.run->spectra.Bfin, b.run->spectra.Bfin);
    EXPECT_EQ(a.run->spectra.icntrl, b.run->spectra.icntrl);
    EXPECT_EQ(a.run->spectra.Bfin, c.run->spectra.Bfin);
    EXPECT_EQ(a.run->spectra.icntrl, c.run->spectra.icntrl);
}

TEST(DeckReader, ImplicitDecimalPointIsScaled) {
    Deck d;
    std::string text = d.text();
    // Record 8 with the digits 19 and 17 and no point: 19e-8 and 17e-8 cm-1.
    const std::size_t r8 = [&] {
        std::size_t p = 0;
        for (int i = 0; i < 7; ++i) p = text.find('\n', p) + 1;
        return p;
    }();
    const std::size_t end = text.find('\n', r8);
    text.replace(r8, end - r8, "          19          17");
    const Outcome o = readText(text);
    ASSERT_TRUE(o.run);
    EXPECT_EQ(o.run->spectra.Bin, 19e-8f);
    EXPECT_EQ(o.run->spectra.Bfin, 17e-8f);
}

TEST(DeckReader, InputErrors) {
    EXPECT_EQ(readText("").messages,
              std::vector<std::string>{" Input error: " + tempPath("deck.dat") +
                                       " ends before record 1 (a deck has 16 records)"});
    std::string text = Deck().text();
    const std::string first15 = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
    EXPECT_EQ(readText(first15).messages,
              std::vector<std::string>{" Input error: " + tempPath("deck.dat") +
                                       " ends before record 16 (a deck has 16 records)"});
    // A last record without its line end still counts.
    EXPECT_TRUE(readText(text.substr(0, text.size() - 1)).run);

    Deck bad;
    std::string t = bad.text();
    t.replace(t.find("  1.89999998") == std::string::npos ? t.find("         1.9") : t.find("  1.89999998"), 12,
              "      1.9.0 ");
    const Outcome o = readText(t);
    ASSERT_EQ(o.messages.size(), 2u);
    EXPECT_EQ(o.messages[0], " Input error: " + tempPath("deck.dat") + ", record 8, columns 1-12");
    EXPECT_EQ(o.messages[1], " cannot read '      1.9.0 ' under (2(F12.8))");

    const std::string missing = tempPath("does-not-exist.dat");
    try {
        readDeckRecords(missing);
        FAIL();
    } catch (const FatalStop& e) {
        EXPECT_EQ(linesOf(e),
                  std::vector<std::string>{" Input error: cannot open " + missing + ": No such file or directory"});
    }
}

// The deck file and the same bytes in memory are cut into the same records, or stop with the
// same report: the file layer reads in 64 KiB blocks, the records do not see the seams.
TEST(DeckReader, FileAndMemoryGiveTheSameRecords) {
    const std::string deck = Deck().text();
    std::string crlf;
    for (char c : deck) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A first record whose CR and LF straddle the first 64 KiB block, then the deck.
    std::string seam(65535, 'x');
    seam += "\r\n" + deck.substr(deck.find('\n') + 1);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"plain", deck},
        {"crlf", crlf},
        {"no last line end", deck.substr(0, deck.size() - 1)},
        {"bytes after record 16", deck + "more\nand more\n\0\1\2"},
        {"a record far beyond 4096 columns", std::string(5000, '7') + "\r\n" + deck},
        {"cr and lf across the block seam", seam},
        {"a lone cr inside a record", "ab\rcd\n" + deck},
        {"cr cr lf", "ab\r\r\n" + deck},
        {"empty", ""},
        {"fifteen records", deck.substr(0, deck.rfind('\n', deck.size() - 2) + 1)},
        {"only line ends", std::string(20, '\n')},
        // The bound on a line: its bytes before the line end, kept or not.
        {"a first line at the bound", std::string(kMaxDeckLineBytes, ' ') + "\n" + deck.substr(deck.find('\n') + 1)},
        {"a first line beyond the bound", std::string(kMaxDeckLineBytes + 1, ' ') + "\n" + deck},
        {"a last line beyond the bound", deck.substr(0, deck.size() - 1) + std::string(kMaxDeckLineBytes, '0')},
        {"zeros without end", std::string(3 * kMaxDeckLineBytes, '\0')},
    };
    for (const auto& [name, bytes] : cases) {
        const std::string path = tempPath("seams.dat");
        std::ofstream(path, std::ios::binary) << bytes;
        std::vector<std::string> fromFile, fromMemory, stopFile, stopMemory;
        try {
            fromFile = readDeckRecords(path);
        } catch (const FatalStop& e) {
            stopFile = linesOf(e);
        }
        try {
            fromMemory = splitDeckRecords(bytes, path);
        } catch (const FatalStop& e) {
            stopMemory = linesOf(e);
        }
        std::filesystem::remove(path);
        EXPECT_EQ(fromFile, fromMemory) << name;
        EXPECT_EQ(stopFile, stopMemory) << name;
        EXPECT_EQ(fromFile.empty(), !stopFile.empty()) << name;
        for (const std::string& r : fromFile) EXPECT_LE(r.size(), 4096u) << name;
    }
}

// A line beyond the bound is refused with its record number; the read asks its poll before it
// opens the file and before every read, and a poll that throws ends it.
TEST(DeckReader, BoundAndPoll) {
    const std::string deck = Deck().text();
    const std::string path = tempPath("bound.dat");
    std::ofstream(path, std::ios::binary) << deck.substr(0, deck.find('\n') + 1) << std::string(kMaxDeckLineBytes + 1, 'x');
    try {
        readDeckRecords(path);
        FAIL();
    } catch (const FatalStop& e) {
        EXPECT_EQ(linesOf(e), std::vector<std::string>{" Input error: " + path + ", record 2 has no line end in its "
                                                       "first 1048576 bytes (a deck has 16 short records)"});
    }
    std::ofstream(path, std::ios::binary) << deck;
    int polls = 0;
    EXPECT_EQ(readDeckRecords(path, [&] { ++polls; }).size(), 16u);
    EXPECT_GE(polls, 2);
    EXPECT_THROW(readDeckRecords(path, [] { throw RunInterrupted(); }), RunInterrupted);
    std::filesystem::remove(path);
}

// ---------------------------------------------------------------------------------------------
// Every check, in its order, with its message lines.


TEST(DeckChecks, EachFailureStopsWithItsMessageLines) {
    for (const BadDeck& c : badDecks()) {
        Deck d;
        c.edit(d);
        const Outcome o = read(d);
        EXPECT_FALSE(o.run) << c.what;
        EXPECT_EQ(o.messages, c.lines) << c.what;
    }
}

TEST(DeckChecks, ControlValueDigits) {
    struct Case { long long control; int icntrl, inuc, ihun, nangdist; };
    for (const Case& c : {Case{12, 2, 1, 0, 7}, Case{212, 2, 1, 2, 7}, Case{1, 1, 0, 0, 2}, Case{1000, 1000, 0, 0, 7},
                          Case{-3, -3, 0, 0, 7}, Case{100, 0, 0, 1, 7}, Case{990, 0, 9, 9, 7}}) {
        Deck d;
        d.control = c.control;
        const Outcome o = read(d);
        ASSERT_TRUE(o.run) << c.control;
        EXPECT_EQ(o.run->spectra.icntrl, c.icntrl) << c.control;
        EXPECT_EQ(o.run->spectra.inuc, c.inuc) << c.control;
        EXPECT_EQ(o.run->spectra.ihun, c.ihun) << c.control;
        EXPECT_EQ(o.run->nangdist, c.nangdist) << c.control;
    }
    Deck d;
    d.nangdist = 50;
    d.control = 1;
    EXPECT_EQ(read(d).run->nangdist, 2);
}

TEST(DeckChecks, TableLimit) {
    struct Case { double Sin, Jmax; float Jtabmax; };
    for (const Case& c : {Case{0, 24, 24}, Case{0, 25, 25}, Case{0, 30, 25}, Case{0, 50, 25}, Case{0.5, 24.5, 24.5f},
                          Case{0.5, 25.5, 24.5f}, Case{0.5, 30.5, 24.5f}}) {
        Deck d;
        d.Sin = d.Sfin = c.Sin;
        if (c.Sin == 0.5) d.Jmin = 0.5;
        d.Jmax = c.Jmax;
        const Outcome o = read(d);
        ASSERT_TRUE(o.run) << c.Jmax;
        EXPECT_EQ(o.run->spectra.Jtabmax, c.Jtabmax) << c.Jmax;
    }
    // J above 24 that is neither integral nor half-integral: out of reach of a checked deck.
    try {
        tableLimit(30.2f);
        FAIL();
    } catch (const FatalStop& e) {
        EXPECT_EQ(linesOf(e), std::vector<std::string>{" stopped in readinfo"});
    }
    EXPECT_EQ(tableLimit(12.0f), 12.0f);
}

TEST(DeckChecks, DerivedStateValues) {
    Deck pi;  // singlet Sigma+ to singlet Pi keeps the deck's Pefin, even -1
    pi.Lamfin = 1;
    pi.Pefin = -1;
    EXPECT_EQ(read(pi).run->spectra.Pefin, -1.0f);
    EXPECT_EQ(read(pi).run->spectra.Omaxfin, 1.0f);
    pi.Pein = -1;
    pi.Pefin = 1;  // singlet Sigma- to a Pi state: Pefin becomes -1
    EXPECT_EQ(read(pi).run->spectra.Pefin, -1.0f);

    Deck doublet;
    doublet.Sin = doublet.Sfin = 0.5;
    doublet.Lamin = 1;
    doublet.Lamfin = 2;
    doublet.Pein = -1;
    doublet.Pefin = 1;
    doublet.Jmin = 0.5;
    doublet.Jmax = 10.5;
    doublet.ifin = 2;
    doublet.iffin = 5;
    const RunParams r = *read(doublet).run;
    EXPECT_EQ(r.spectra.instate, 3);
    EXPECT_EQ(r.spectra.Omaxin, 1.5f);
    EXPECT_EQ(r.spectra.Omaxfin, 2.5f);
    EXPECT_EQ(r.spectra.Pefin, -1.0f);  // replaced by Pein
    EXPECT_EQ(r.cmn.Fmaxin, 2.0f);
    EXPECT_EQ(r.spectra.Fminfin, 2.0f);
    EXPECT_EQ(r.spectra.Fmaxfin, 3.0f);

    Deck triplet;
    triplet.Sin = triplet.Sfin = 1;
    triplet.llamin = 2.0;
    EXPECT_EQ(read(triplet).run->spectra.ioddN, 1);
    EXPECT_EQ(read(triplet).run->spectra.instate, 4);
    triplet.llamin = 2.05;
    EXPECT_EQ(read(triplet).run->spectra.ioddN, 0);
    triplet.llamin = 1.9;
    EXPECT_EQ(read(triplet).run->spectra.ioddN, 0);
}

TEST(DeckSummary, ThreeLines) {
    RunParams run;
    run.cmn.nspect = 100;
    run.cmn.range = 1000;
    run.cmn.startnu = 30000;
    run.cmn.Jmin = 0;
    run.cmn.Jmax = 2;
    run.cmn.Fminin = run.cmn.Fmaxin = 1;
    run.spectra.Fminfin = run.spectra.Fmaxfin = 1;
    run.nangdist = 37;
    run.broad.ifano = 0;
    run.broad.dnu = 5;
    std::FILE* f = std::tmpfile();
    Console console(f, nullptr);
    printSummary(run, console);
    run.broad.ifano = 1;
    run.broad.g = 2.5;
    printSummary(run, console);
    std::rewind(f);
    char buf[1024] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // 9 substates * 100 * 37 * 2 * 3 = 199800
    EXPECT_EQ(std::string(buf, n),
              "  .20E+06 calculations will be performed\n"
              "step      =     10.000 cm-1 (      .111 nm)\n"
              "broadening=      5.000 cm-1\n"
              "  .20E+06 calculations will be performed\n"
              "step      =     10.000 cm-1 (      .111 nm)\n"
              "broadening=      2.500 cm-1");
}

}  // namespace
