// Faults through the real binary: output files that cannot be created or written, decks that
// are empty, short or binary, a console that has gone away, the rows kept at a fatal stop,
// decks that read the same whatever their line ends, values that are not numbers, and the
// largest deck the program accepts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "harness.h"
#include "results_text.h"

using namespace velmorin_test;

namespace {

const std::string kStop = "Stop - Program terminated.\n";

// A run's console up to the line that starts the spectrum.
std::string untilSpectrum(const std::string& console) {
    const std::string mark = "  Done D elements, etc., Starting Spectrum";
    const std::size_t at = console.find(mark);
    return at == std::string::npos ? console : console.substr(0, at + mark.size());
}

// The console up to and including the progress line of wavenumber ispect.
std::string untilProgress(const std::string& console, int ispect, int nspect) {
    const std::string p = progress(ispect, nspect);
    const std::size_t at = console.find(p);
    return at == std::string::npos ? console : console.substr(0, at + p.size());
}

Deck smallDeck(long long nspect = 3, long long control = 0) {
    Deck d;
    d.Jmax = 3;
    d.nangdist = 5;
    d.nspect = nspect;
    d.control = control;
    return d;
}

bool isRoot() { return ::geteuid() == 0; }

// ---------------------------------------------------------------------------------------------
// Output files that cannot be created or written: the report, exit 1, nothing else lost.

struct OutputFault {
    const char* name;
    long long control;
    std::function<std::string(Workdir&)> setup;  // prepares the directory, gives the prefix
    std::string report;
    int afterProgress;  // the report follows this progress line (0: the spectrum's start)
    bool headerKept;    // results.dat holds the whole header
};

void PrintTo(const OutputFault& c, std::ostream* os) { *os << c.name; }

class OutputFaults : public ::testing::TestWithParam<OutputFault> {};

TEST_P(OutputFaults, ReportAndStop) {
    const OutputFault& c = GetParam();
    const Deck deck = smallDeck(3, c.control);
    const RunOutput normal = runDeck(deck.text());
    ASSERT_EQ(normal.status, 0) << normal.console;

    Workdir w;
    w.write("velmorinin.dat", deck.text());
    const std::string program = w.copyBinary();
    const std::string prefix = c.setup(w);
    const RunOutput r = w.runProgram(program, "", "/dev/null", prefix);

    EXPECT_EQ(r.status, 1);
    std::string expected = untilSpectrum(normal.console);
    if (c.afterProgress > 0) expected = untilProgress(normal.console, c.afterProgress, 3);
    EXPECT_EQ(r.console, expected + "\n" + c.report + "\n" + kStop);
    EXPECT_EQ(r.errors, normal.errors);  // the deck's warnings, nothing of the fault
    if (c.headerKept) {
        ASSERT_TRUE(r.hasResults);
        EXPECT_EQ(r.results, headerOf(normal.results));
    } else {
        EXPECT_FALSE(r.hasResults);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OutputFaults,
    ::testing::Values(
        OutputFault{"results_is_a_directory", 0,
                    [](Workdir& w) {
                        std::filesystem::create_directory(w.path() / "results.dat");
                        return std::string();
                    },
                    " Output error: cannot create results.dat: Is a directory", 0, false},
        OutputFault{"read_only_directory", 0,
                    [](Workdir& w) {
                        // The console files exist before the directory loses its write bits.
                        w.write(".console", "");
                        w.write(".errors", "");
                        std::filesystem::permissions(w.path() / "velmorinin.dat", std::filesystem::perms(0644));
                        std::filesystem::permissions(w.path(), std::filesystem::perms(0555));
                        // Root writes anywhere: the program runs as nobody.
                        return isRoot() ? std::string("setpriv --reuid=nobody --regid=nogroup --clear-groups")
                                        : std::string();
                    },
                    " Output error: cannot create results.dat: Permission denied", 0, false},
        OutputFault{"full_device", 0,
                    [](Workdir& w) {
                        std::filesystem::create_symlink("/dev/full", w.path() / "results.dat");
                        return std::string();
                    },
                    " Output error: cannot write results.dat: No space left on device", 0, false},
        OutputFault{"angdist_is_a_directory", 2,
                    [](Workdir& w) {
                        std::filesystem::create_directory(w.path() / "angdist.dat");
                        return std::string();
                    },
                    " Output error: cannot create angdist.dat: Is a directory", 1, true},
        OutputFault{"angdist_full_device", 2,
                    [](Workdir& w) {
                        std::filesystem::create_symlink("/dev/full", w.path() / "angdist.dat");
                        return std::string();
                    },
                    " Output error: cannot write angdist.dat: No space left on device", 1, true}),
    [](const ::testing::TestParamInfo<OutputFault>& info) { return std::string(info.param.name); });

// A file-size limit (ulimit -f, as a user sets it: SIGXFSZ left at its default, which ends a
// process) stops the run in the middle of the rows like a full disk: the report, status 1, the
// rows before it whole and the file ending with the last whole row.
TEST(WriteFault, FileSizeLimitKeepsEveryWholeRow) {
    constexpr int kNspect = 60;
    constexpr std::size_t kLimit = 2 * 1024;  // ulimit -f counts 1024-byte blocks
    const Deck deck = smallDeck(kNspect);
    const RunOutput normal = runDeck(deck.text());
    ASSERT_EQ(normal.status, 0) << normal.console;
    ASSERT_GT(normal.results.size(), kLimit + 200);

    Workdir w;
    w.write("velmorinin.dat", deck.text());
    const RunOutput r = w.runProgram(VELMORIN_BINARY, "", "/dev/null",
                                     "bash -c 'ulimit -f 2; exec \"$0\" \"$@\"'");
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(r.hasResults);
    const std::string kept = normal.results.substr(0, normal.results.rfind('\n', kLimit - 1) + 1);
    EXPECT_EQ(r.results, kept);
    expectWholeRecords(r.results);
    const std::size_t rows = rowLines(kept).size();
    ASSERT_GT(rows, 0u);
    ASSERT_LT(rows, static_cast<std::size_t>(kNspect));
    EXPECT_EQ(r.console, untilProgress(normal.console, static_cast<int>(rows) + 1, kNspect) +
                             "\n Output error: cannot write results.dat: File too large\n" + kStop);
}

// angdist.dat beyond the file-size limit: it is written whole or not at all, so the file a run
// before left (or none) stays as it was, with no partial file beside it.
TEST(WriteFault, FileSizeLimitLeavesAngdistAsItWas) {
    Deck deck = smallDeck(3, 2);
    deck.nangdist = 100;  // 3300 bytes of angdist.dat, beyond the limit of 2048
    const RunOutput normal = runDeck(deck.text());
    ASSERT_EQ(normal.status, 0) << normal.console;
    ASSERT_LT(normal.results.size(), 2048u);
    ASSERT_GT(normal.angdist.size(), 2048u);
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "angdist.dat of an earlier run" : "no angdist.dat");
        Workdir w;
        w.write("velmorinin.dat", deck.text());
        const std::string earlier = "    0.000000E+00    1.000000E+00\n";
        if (before) w.write("angdist.dat", earlier);
        const RunOutput r = w.runProgram(VELMORIN_BINARY, "", "/dev/null", "bash -c 'ulimit -f 2; exec \"$0\" \"$@\"'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, untilProgress(normal.console, 1, 3) +
                                 "\n Output error: cannot write angdist.dat: File too large\n" + kStop);
        EXPECT_EQ(r.results, headerOf(normal.results));
        EXPECT_EQ(r.hasAngdist, before);
        if (before) {
            EXPECT_EQ(r.angdist, earlier);
        }
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(w.path())) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, before ? 5u : 4u);  // the deck, results.dat, the console files, angdist.dat
    }
}

// The product of --help, --version and --check is its standard output: a fault writing it is
// reported on standard error with status 1 (a run's console fault is not; see below).
TEST(WriteFault, ReportOnStandardOutputThatCannotBeWritten) {
    struct Case {
        const char* args;
        const char* redirect;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"--help", ">/dev/full", "No space left on device"},
        {"--version", ">/dev/full", "No space left on device"},
        {"--check", ">/dev/full", "No space left on device"},
        {"--check --physics=textbook", ">&-", "Bad file descriptor"},
        {"--check missing.dat", ">/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.redirect);
        Workdir w;
        w.write("velmorinin.dat", smallDeck().text());
        const RunOutput r = w.runProgram(VELMORIN_BINARY, c.args, "/dev/null",
                                         std::string("bash -c 'exec \"$0\" \"$@\" ") + c.redirect + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.errors, std::string("velmorin: cannot write to standard output: ") + c.reason + "\n");
        EXPECT_FALSE(r.hasResults);
    }
}

// ---------------------------------------------------------------------------------------------
// A fatal stop in the middle of the spectrum keeps the rows already finished.

// A doublet Pi deck at 4 K: the populations make the distribution large near the lines, and the
// fit stops with "Bad convergence" at wavenumber 36 of 41.
Deck convergenceDeck(long long nspect, double range) {
    Deck d;
    d.title1 = "Doublet Pi at 4 K";
    d.Sin = d.Sfin = 0.5;
    d.Lamin = d.Lamfin = 1;
    d.Jmin = 0.5;
    d.Jmax = 3.5;
    d.nangdist = 5;
    d.nspect = nspect;
    d.dnu = 0.5;
    d.Temperature = 4;
    d.SOAin = -100;
    d.SOAfin = -50;
    d.startnu = 49980;
    d.range = range;
    return d;
}

class StopKeepsRows : public ::testing::TestWithParam<const char*> {};

TEST_P(StopKeepsRows, BadConvergenceAfterSomeRows) {
    // The same first 35 wavenumbers as a deck of their own, which runs to its end.
    const RunOutput whole = runDeck(convergenceDeck(35, 34).text(), GetParam());
    ASSERT_EQ(whole.status, 0) << whole.console;
    const RunOutput r = runDeck(convergenceDeck(41, 40).text(), GetParam());
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(r.hasResults);
    expectWholeRecords(r.results);
    EXPECT_EQ(rowLines(r.results), rowLines(whole.results));
    EXPECT_NE(r.console.find(progress(36, 41) + "\n Bad convergence in fitbeta\n"), std::string::npos) << r.console;
    const std::string tail = "  If not, then you need to find the source of the\n  error.\n" + kStop;
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(Engines, StopKeepsRows, ::testing::Values("", "--engine=reference", "--threads 3"));

// ---------------------------------------------------------------------------------------------
// Decks that cannot be read: the input-error report, exit 1, no results.dat.

struct DeckFault {
    const char* name;
    std::function<void(Workdir&)> setup;
    std::string console;
    std::string errors;  // what the run says of the deck on standard error
};

const std::string kPointer = "velmorin: run 'velmorin --check' for the whole deck\n";

std::string binaryBytes() {
    std::string b;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 256; ++c) b += static_cast<char>(c);
    return b;
}

std::string firstRecords(int n) {
    std::string text = Deck().text(), out;
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t end = text.find('\n', at);
        out += text.substr(at, end + 1 - at);
        at = end + 1;
    }
    return out;
}

void PrintTo(const DeckFault& c, std::ostream* os) { *os << c.name; }

class DeckFaults : public ::testing::TestWithParam<DeckFault> {};

TEST_P(DeckFaults, InputErrorReport) {
    const DeckFault& c = GetParam();
    Workdir w;
    c.setup(w);
    const RunOutput r = w.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, c.console + kStop);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_FALSE(r.hasResults);
    EXPECT_FALSE(std::filesystem::exists(w.path() / "results.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeckFaults,
    ::testing::Values(
        DeckFault{"empty", [](Workdir& w) { w.write("velmorinin.dat", ""); },
                  " Input error: velmorinin.dat ends before record 1 (a deck has 16 records)\n",
                  "velmorin: velmorinin.dat is refused: Input error: velmorinin.dat ends before record 1 (a deck has 16 "
                  "records)\n" + kPointer},
        DeckFault{"fifteen_records", [](Workdir& w) { w.write("velmorinin.dat", firstRecords(15)); },
                  " Input error: velmorinin.dat ends before record 16 (a deck has 16 records)\n",
                  "velmorin: velmorinin.dat is refused: Input error: velmorinin.dat ends before record 16 (a deck has 16 "
                  "records)\n" + kPointer},
        DeckFault{"fifteen_records_crlf",
                  [](Workdir& w) {
                      std::string t;
                      for (const std::string& l : linesOf(firstRecords(15))) t += l + "\r\n";
                      w.write("velmorinin.dat", t);
                  },
                  " Input error: velmorinin.dat ends before record 16 (a deck has 16 records)\n",
                  "velmorin: velmorinin.dat is refused: Input error: velmorinin.dat ends before record 16 (a deck has 16 "
                  "records)\n" + kPointer},
        // Records split at the byte 10: record 3 starts with the bytes 11 .. 22.
        DeckFault{"binary", [](Workdir& w) { w.write("velmorinin.dat", binaryBytes()); },
                  " Input error: velmorinin.dat, record 3, columns 1-12\n cannot read '"
                  "\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16' under (3(F12.8))\n",
                  "velmorin: velmorinin.dat, record 3, Sin (columns 1-12) '\\x0b\\x0c\\x0d\\x0e\\x0f\\x10\\x11\\x12\\x13"
                  "\\x14\\x15\\x16' cannot be read: a real field holds a sign, digits with one decimal point at most, "
                  "and an exponent (E or D, digits)\n" + kPointer},
        DeckFault{"nul_in_a_field",
                  [](Workdir& w) {
                      std::string t = Deck().text();
                      t[t.find("    7    5")] = '\0';
                      w.write("velmorinin.dat", t);
                  },
                  " Input error: velmorinin.dat, record 6, columns 1-5\n cannot read '" + std::string(1, '\0') +
                      "   7' under (2(I5))\n",
                  "velmorin: velmorinin.dat, record 6, nangdist (columns 1-5) '\\x00   7' cannot be read: an I field "
                  "holds a sign and digits only\n" + kPointer},
        DeckFault{"a_directory",
                  [](Workdir& w) { std::filesystem::create_directory(w.path() / "velmorinin.dat"); },
                  " Input error: cannot open velmorinin.dat: Is a directory\n",
                  "velmorin: velmorinin.dat is refused: Input error: cannot open velmorinin.dat: Is a directory\n"}),
    [](const ::testing::TestParamInfo<DeckFault>& info) { return std::string(info.param.name); });

// The bytes of the titles, control characters and NUL included, reach the results file as read.
TEST(DeckBytes, TitlesAreEchoedByteForByte) {
    Deck d = smallDeck();
    d.title1.clear();
    for (int c = 0; c < 128; ++c)
        if (c != '\n' && c != '\r' && d.title1.size() < 80) d.title1 += static_cast<char>(c);
    d.title2 = "\xff\xfe\x80 high bytes\t";
    const RunOutput r = runDeck(d.text());
    ASSERT_EQ(r.status, 0) << r.console;
    const std::vector<std::string> lines = linesOf(r.results);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "/* " + d.title1);
    EXPECT_EQ(lines[1], "/* " + d.title2 + std::string(80 - d.title2.size(), ' '));
}

// ---------------------------------------------------------------------------------------------
// Line ends and text beyond the fields change nothing.

const int kRecordWidths[16] = {80, 80, 36, 36, 24, 10, 53, 24, 24, 24, 12, 24, 10, 24, 24, 5};

struct LineEnds {
    const char* name;
    bool crlf, beyond, lastEnd;
    std::size_t longTail = 0;  // characters of text beyond the fields, when not a short note
};

std::string transformDeck(const std::string& deck, const LineEnds& form) {
    const std::vector<std::string> lines = linesOf(deck);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string l = lines[i];
        if (form.beyond && i < 16) {
            l.resize(std::max<std::size_t>(l.size(), static_cast<std::size_t>(kRecordWidths[i])), ' ');
            if (form.longTail == 0) l += "  note: 1.5E2, x\ty";
            for (std::size_t k = 0; k < form.longTail; ++k) l += static_cast<char>('!' + (k + i) % 90);
        }
        out += l;
        if (i + 1 < lines.size() || form.lastEnd) out += form.crlf ? "\r\n" : "\n";
    }
    return out;
}

class SameDeck : public ::testing::TestWithParam<std::tuple<const char*, LineEnds>> {};

TEST_P(SameDeck, ReadsAsThePlainDeck) {
    const auto& [deckName, form] = GetParam();
    std::string deck;
    if (std::string(deckName) == "pause") deck = smallDeck(3, 2).text();
    else deck = slurp(std::filesystem::path(VELMORIN_SOURCE_DIR) / "examples" / deckName);
    ASSERT_EQ(deck.find('\r'), std::string::npos);
    const RunOutput plain = runDeck(deck);
    ASSERT_EQ(plain.status, 0) << plain.console;
    const std::string changed = transformDeck(deck, form);
    ASSERT_NE(changed, deck);
    const RunOutput r = runDeck(changed);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.console, plain.console);
    EXPECT_EQ(r.results, plain.results);
    EXPECT_EQ(r.hasAngdist, plain.hasAngdist);
    EXPECT_EQ(r.angdist, plain.angdist);
}

INSTANTIATE_TEST_SUITE_P(
    Decks, SameDeck,
    ::testing::Combine(::testing::Values("pause", "doublet_pi.dat"),
                       ::testing::Values(LineEnds{"crlf", true, false, true}, LineEnds{"beyond", false, true, true},
                                         LineEnds{"crlf_beyond", true, true, true},
                                         LineEnds{"no_last_line_end", false, false, false},
                                         LineEnds{"crlf_no_last_line_end", true, false, false},
                                         // Lines longer than the reader keeps, and than one read.
                                         LineEnds{"crlf_long_lines", true, true, true, 70000})),
    [](const auto& info) {
        std::string n = std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
        std::replace(n.begin(), n.end(), '.', '_');
        return n;
    });

// ---------------------------------------------------------------------------------------------
// A console that has gone away does not stop the run or change its files.

struct ConsoleFault {
    const char* name;
    const char* prefix;
};

void PrintTo(const ConsoleFault& c, std::ostream* os) { *os << c.name; }

class ConsoleFaults : public ::testing::TestWithParam<ConsoleFault> {};

TEST_P(ConsoleFaults, RunGoesOn) {
    const Deck deck = smallDeck(4, 2);
    const RunOutput normal = runDeck(deck.text());
    ASSERT_EQ(normal.status, 0) << normal.console;
    Workdir w;
    w.write("velmorinin.dat", deck.text());
    const RunOutput r = w.runProgram(VELMORIN_BINARY, "", "/dev/null", GetParam().prefix);
    EXPECT_EQ(r.status, 0);
    // The deck's warnings, where standard error is still open; nothing of the fault.
    const bool errorsClosed = std::string(GetParam().prefix).find("2>&-") != std::string::npos;
    EXPECT_EQ(r.errors, errorsClosed ? "" : normal.errors);
    EXPECT_EQ(r.results, normal.results);
    EXPECT_EQ(r.angdist, normal.angdist);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ConsoleFaults,
    ::testing::Values(ConsoleFault{"closed", "bash -c 'exec \"$0\" \"$@\" >&-'"},
                      ConsoleFault{"all_standard_streams_closed", "bash -c 'exec \"$0\" \"$@\" <&- >&- 2>&-'"},
                      ConsoleFault{"closed_pipe", "bash -c '\"$0\" \"$@\" | true; exit ${PIPESTATUS[0]}'"},
                      ConsoleFault{"full_device", "bash -c 'exec \"$0\" \"$@\" >/dev/full'"}),
    [](const ::testing::TestParamInfo<ConsoleFault>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Values that are not numbers are written as asterisks; no "nan" or "inf" reaches any output.

// The text in lower case, without the one word of the program's own that holds "nan".
std::string lowerWithoutLabels(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t at; (at = s.find("nangdist")) != std::string::npos;) s.erase(at, 8);
    return s;
}

std::string field(const std::string& row, std::size_t first, std::size_t width) {
    return row.size() >= first + width ? row.substr(first, width) : std::string();
}
// Columns of a row: wavelength, beta, intensity, wavenumber.
std::string lambdaOf(const std::string& row) { return field(row, 3, 12); }
std::string betaOf(const std::string& row) { return field(row, 17, 10); }
std::string intensityOf(const std::string& row) { return field(row, 29, 9); }

Deck doubletDeck() {
    Deck d;
    d.title1 = "Doublet deck";
    d.Sin = d.Sfin = 0.5;
    d.Lamin = d.Lamfin = 1;
    d.Jmin = 0.5;
    d.Jmax = 3.5;
    d.nangdist = 3;
    d.SOAin = -100;
    d.SOAfin = -50;
    return d;
}

struct NotANumber {
    const char* name;
    std::function<Deck()> deck;
    int status;
    std::function<void(const RunOutput&)> check;
};

void PrintTo(const NotANumber& c, std::ostream* os) { *os << c.name; }

class NotANumbers : public ::testing::TestWithParam<NotANumber> {};

TEST_P(NotANumbers, AsterisksAndNoNanText) {
    const NotANumber& c = GetParam();
    const RunOutput r = runDeck(c.deck().text());
    EXPECT_EQ(r.status, c.status) << r.console;
    for (const std::string* text : {&r.console, &r.results, &r.angdist, &r.errors}) {
        EXPECT_EQ(lowerWithoutLabels(*text).find("nan"), std::string::npos) << *text;
        EXPECT_EQ(lowerWithoutLabels(*text).find("inf"), std::string::npos) << *text;
    }
    expectWholeRecords(r.results);
    c.check(r);
}

const std::string kStars12(12, '*'), kStars10(10, '*'), kStars9(9, '*');

INSTANTIATE_TEST_SUITE_P(
    Values, NotANumbers,
    ::testing::Values(
        // 1E7 / 0 in the first row and in the step of the summary.
        NotANumber{"zero_wavenumber",
                   [] {
                       Deck d = smallDeck();
                       d.startnu = 0;
                       d.range = 10;
                       return d;
                   },
                   0,
                   [](const RunOutput& r) {
                       const auto rows = rowLines(r.results);
                       ASSERT_EQ(rows.size(), 3u);
                       EXPECT_EQ(lambdaOf(rows[0]), kStars12);
                       EXPECT_EQ(lambdaOf(rows[1]), "2000000.0000");
                       EXPECT_NE(r.console.find("step      =      3.333 cm-1 (********** nm)\n"), std::string::npos)
                           << r.console;
                   }},
        // No level of a doublet Delta exists at J = 1/2: the three-angle beta is 0/0.
        NotANumber{"no_level_in_the_J_range",
                   [] {
                       Deck d = doubletDeck();
                       d.Lamin = d.Lamfin = 2;
                       d.Jmax = 0.5;
                       return d;
                   },
                   0,
                   [](const RunOutput& r) {
                       const auto rows = rowLines(r.results);
                       ASSERT_EQ(rows.size(), 5u);
                       for (const std::string& row : rows) {
                           EXPECT_EQ(betaOf(row), kStars10) << row;
                           EXPECT_EQ(intensityOf(row), " .000E+00") << row;
                       }
                   }},
        // At 1 mK the populations of the levels below zero overflow; angdist.dat shows them too.
        NotANumber{"populations_overflow",
                   [] {
                       Deck d = doubletDeck();
                       d.Temperature = 0.001;
                       d.control = 2;
                       return d;
                   },
                   0,
                   [](const RunOutput& r) {
                       for (const std::string& row : rowLines(r.results)) {
                           EXPECT_EQ(betaOf(row), kStars10) << row;
                           EXPECT_EQ(intensityOf(row), kStars9) << row;
                       }
                       const auto lines = linesOf(r.angdist);
                       ASSERT_EQ(lines.size(), 3u);
                       for (const std::string& l : lines) EXPECT_EQ(l.substr(16), std::string(16, '*')) << l;
                   }},
        // At 1 K the residual of the fit overflows and the stop shows it.
        NotANumber{"residual_overflows",
                   [] {
                       Deck d = doubletDeck();
                       d.Temperature = 1;
                       d.nangdist = 5;
                       return d;
                   },
                   1,
                   [](const RunOutput& r) {
                       EXPECT_NE(r.console.find(" sold = " + std::string(15, '*') + "\n"), std::string::npos)
                           << r.console;
                       EXPECT_TRUE(rowLines(r.results).empty());
                   }},
        // The mixing quotients 0/0 give levels without coefficients, not undefined ones:
        // a doublet Pi with A = 2B at J = 1/2 in both states ...
        NotANumber{"doublet_mixing_zero_over_zero",
                   [] {
                       Deck d = doubletDeck();
                       d.SOAin = 2 * d.Bin;
                       d.SOAfin = 2 * d.Bfin;
                       d.nangdist = 7;
                       return d;
                   },
                   0,
                   [](const RunOutput& r) {
                       const auto rows = rowLines(r.results);
                       ASSERT_EQ(rows.size(), 5u);
                       for (const std::string& row : rows) EXPECT_EQ(row.find('*'), std::string::npos) << row;
                   }},
        // ... and a triplet Sigma whose three term values coincide (B, gamma, lambda all 0).
        NotANumber{"triplet_mixing_zero_over_zero",
                   [] {
                       Deck d;
                       d.Sin = d.Sfin = 1;
                       d.Pein = d.Pefin = -1;
                       d.Jmax = 4;
                       d.ifin = d.iffin = 3;
                       d.Bin = 0;
                       return d;
                   },
                   0,
                   [](const RunOutput& r) {
                       const auto rows = rowLines(r.results);
                       ASSERT_EQ(rows.size(), 5u);
                       for (const std::string& row : rows) EXPECT_EQ(row.find('*'), std::string::npos) << row;
                   }}),
    [](const ::testing::TestParamInfo<NotANumber>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The largest deck the program accepts runs to its end in bounded memory.

TEST(Capacity, LargestDeckRunsInBoundedMemory) {
    const Deck d = largestFaithfulTriplet();
    Workdir w;
    w.write("velmorinin.dat", d.text());
    long maxRssKiB = 0;
    const RunOutput r = w.runProgram(VELMORIN_BINARY, "", "/dev/null", "", &maxRssKiB);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(onlyDeckWarnings(r.errors)) << r.errors;
    EXPECT_EQ(r.console.substr(r.console.size() - 19 - kStop.size()), progress(3, 3) + "\n" + kStop);
    expectWholeRecords(r.results);
    const auto rows = rowLines(r.results);
    ASSERT_EQ(rows.size(), 3u);
    for (const std::string& row : rows) EXPECT_EQ(row.find('*'), std::string::npos) << row;
    EXPECT_GT(maxRssKiB, 0);
#ifndef VELMORIN_TEST_ASAN  // the sanitizer's shadow memory is not the program's
    EXPECT_LE(maxRssKiB, 64 * 1024) << "peak resident memory " << maxRssKiB << " KiB";
#endif
}

}  // namespace
