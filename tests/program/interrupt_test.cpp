// Interrupted runs through the real binary: SIGINT and SIGTERM stop a long run within a second,
// results.dat keeps its whole rows in grid order, angdist.dat is whole, and the console and the
// exit status say how the run ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "deck_fixture.h"
#include "harness.h"
#include "results_text.h"

using namespace velmorin_test;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kInterrupted = "\n Run interrupted\nStop - Program terminated.\n";

// Singlet Sigma, J up to 50, 100 angles and 9999 wavenumbers: far longer than any test waits.
Deck longDeck() {
    Deck d;
    d.title1 = "Long run: singlet Sigma, J 0 .. 50, 100 angles, 9999 wavenumbers";
    d.Jmax = 50;
    d.nangdist = 100;
    d.nspect = 9999;
    d.Temperature = 2000;
    d.startnu = 49000;
    d.range = 3000;
    return d;
}

// Whether a started program has ended (it is left to be collected).
bool ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits (up to a minute) until what the run wrote satisfies ready.
bool waitFor(pid_t pid, const std::function<bool()>& ready) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
        if (ready()) return true;
        if (ended(pid)) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::size_t rowCount(const Workdir& w) { return rowLines(slurp(w.path() / "results.dat")).size(); }

// Whether a signal sent to the process is still pending for it as a whole (the ShdPnd mask
// of /proc/PID/status): once it is not, a handler has taken it.
bool pending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u;
    return false;
}

// The time from the first signal to the end of the process; SIGKILL after five seconds. Each
// signal after the first is sent once the one before it has been taken: two signals pending
// at once are delivered lowest number first, whatever the order they were sent in.
double signalAndTime(pid_t pid, const std::vector<int>& signals) {
    const auto sent = Clock::now();
    for (std::size_t k = 0; k < signals.size(); ++k) {
        if (k > 0) {
            const auto give_up = Clock::now() + std::chrono::seconds(1);
            while (pending(pid, signals[k - 1]) && Clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        ::kill(pid, signals[k]);
    }
    while (!ended(pid)) {
        if (Clock::now() - sent > std::chrono::seconds(5)) {
            ::kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::chrono::duration<double>(Clock::now() - sent).count();
}

// The wavenumber column of grid row i, as the test's own arithmetic gives it.
double gridNu(const Deck& d, int i) {
    return d.startnu + d.range * (double(i - 1) / double(d.nspect - 1));
}

struct Interruption {
    const char* name;
    const char* args;
    std::vector<int> signals;  // sent a few milliseconds apart
    int status;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class Interrupted : public ::testing::TestWithParam<Interruption> {};

// The signal comes once the first rows are in the file. The rows kept are the grid's first rows,
// whole, in order, as many as the progress line counted; the rows do not depend on the threads.
TEST_P(Interrupted, KeepsTheWholeRowsBeforeIt) {
    const Interruption& c = GetParam();
    const Deck deck = longDeck();
    Workdir w;
    w.write("velmorinin.dat", deck.text());
    const pid_t pid = w.start(c.args);
    ASSERT_TRUE(waitFor(pid, [&] { return rowCount(w) >= 3; }));
    const double seconds = signalAndTime(pid, c.signals);
    const RunOutput r = w.finish(pid);

    EXPECT_EQ(r.status, c.status) << r.console.substr(r.console.size() > 200 ? r.console.size() - 200 : 0);
    EXPECT_LT(seconds, kStopSeconds);
    EXPECT_EQ(r.errors, "");
    ASSERT_TRUE(r.hasResults);
    expectWholeRecords(r.results);
    const std::vector<std::string> rows = rowLines(r.results);
    ASSERT_GE(rows.size(), 3u);
    ASSERT_LT(rows.size(), static_cast<std::size_t>(deck.nspect));
    // Row i is grid row i (0.3 cm-1 apart): the single-precision wavenumber near 49000 is within
    // half its spacing of 2^-8 of the grid's, and printed to seven significant digits (0.01 near
    // 49000: a further half of 0.01).
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_NEAR(std::stod(rows[i].substr(40)), gridNu(deck, static_cast<int>(i) + 1), 0.005 + 2.0e-3) << rows[i];
    const std::string tail = progress(static_cast<int>(rows.size()), 9999) + kInterrupted;
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    EXPECT_FALSE(r.hasAngdist);

    // The same deck on one thread, interrupted too: the rows both runs kept are the same bytes.
    if (std::string(c.args) != "--threads 1") {
        Workdir one;
        one.write("velmorinin.dat", deck.text());
        const pid_t p1 = one.start("--threads 1");
        ASSERT_TRUE(waitFor(p1, [&] { return rowCount(one) >= 3; }));
        signalAndTime(p1, {SIGINT});
        const RunOutput r1 = one.finish(p1);
        const std::vector<std::string> rows1 = rowLines(r1.results);
        const std::size_t common = std::min(rows.size(), rows1.size());
        EXPECT_EQ(headerOf(r1.results), headerOf(r.results));
        for (std::size_t i = 0; i < common; ++i) EXPECT_EQ(rows1[i], rows[i]) << "row " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    ::testing::Values(Interruption{"SigintOneThread", "--threads 1", {SIGINT}, 130},
                      Interruption{"SigtermFourThreads", "--threads 4", {SIGTERM}, 143},
                      Interruption{"SecondSigint", "--threads 4", {SIGINT, SIGINT}, 130},
                      Interruption{"SigtermThenSigint", "--threads 3", {SIGTERM, SIGINT}, 143},
                      // A terminal that has gone away.
                      Interruption{"SighupTwoThreads", "--threads 2", {SIGHUP}, 129},
                      Interruption{"SighupThenSigterm", "--threads 1", {SIGHUP, SIGTERM}, 129}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// One wavenumber of the term-by-term engine on a doublet deck with J up to 40.5 takes more than
// a second: the stop is seen inside it, and no row of it is written.
TEST(Interrupted, InsideAWavenumber) {
    Deck d;
    d.title1 = "Long wavenumbers: doublet Pi, J up to 40.5, 30 angles";
    d.Sin = d.Sfin = 0.5;
    d.Lamin = d.Lamfin = 1;
    d.Jmin = 0.5;
    d.Jmax = 40.5;
    d.nangdist = 30;
    d.nspect = 50;
    d.dnu = 3;
    d.Temperature = 1000;
    d.Bin = 1.7;
    d.Bfin = 1.6;
    d.SOAin = 123;
    d.SOAfin = 30;
    d.Te = 45000;
    d.startnu = 44700;
    d.range = 600;
    d.ifin = d.iffin = 3;
    Workdir w;
    w.write("velmorinin.dat", d.text());
    const pid_t pid = w.start("--engine=reference");
    ASSERT_TRUE(waitFor(pid, [&] { return slurp(w.path() / ".console").find("ispect=") != std::string::npos; }));
    const double seconds = signalAndTime(pid, {SIGINT});
    const RunOutput r = w.finish(pid);
    EXPECT_EQ(r.status, 130);
    EXPECT_LT(seconds, kStopSeconds);
    EXPECT_EQ(rowLines(r.results).size(), 0u);
    EXPECT_EQ(headerOf(r.results), r.results);
    const std::string tail = " \r ispect=   1/  50" + kInterrupted;
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
}

// The textbook model's grid tables at J up to 200 take about a second to build on one thread: the
// stop is seen inside the build (or in the fast engine's tables after it), before any row.
TEST(Interrupted, InTheTableBuild) {
    const Deck d = heavyTriplet(200, 2);
    Workdir w;
    w.write("velmorinin.dat", d.text());
    const pid_t pid = w.start("--physics=textbook --engine=fast --threads 1");
    ASSERT_TRUE(waitFor(pid, [&] {
        return slurp(w.path() / ".console").find("Calculating D elements") != std::string::npos;
    }));
    const double seconds = signalAndTime(pid, {SIGTERM});
    const RunOutput r = w.finish(pid);
    EXPECT_EQ(r.status, 143);
    EXPECT_LT(seconds, kStopSeconds);
    EXPECT_EQ(r.console.find("ispect="), std::string::npos) << r.console;
    EXPECT_EQ(r.console.substr(r.console.size() - kInterrupted.size()), kInterrupted);
    if (r.hasResults) {
        EXPECT_EQ(r.results, headerOf(r.results));
    }
    EXPECT_FALSE(r.hasAngdist);
}

// At the pause (control digit 2) the run waits for a line that never comes: the signal ends the
// wait, and angdist.dat holds the whole distribution of the wavenumber.
TEST(Interrupted, AtThePause) {
    Deck d;
    d.Jmax = 3;
    d.nangdist = 5;
    d.nspect = 4;
    d.control = 2;
    Workdir w;
    w.write("velmorinin.dat", d.text());
    const std::filesystem::path fifo = w.path() / ".stdin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing, so the run's standard input never ends.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const pid_t pid = w.start("", fifo.string());
    ASSERT_TRUE(waitFor(pid, [&] { return slurp(w.path() / ".console").find("Press Enter") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the read
    const double seconds = signalAndTime(pid, {SIGINT});
    const RunOutput r = w.finish(pid);
    ::close(writer);
    EXPECT_EQ(r.status, 130);
    EXPECT_LT(seconds, kStopSeconds);
    ASSERT_TRUE(r.hasAngdist);
    const std::vector<std::string> records = linesOf(r.angdist);
    ASSERT_EQ(records.size(), 5u);
    for (const std::string& rec : records) EXPECT_EQ(rec.size(), 32u) << rec;
    EXPECT_EQ(r.angdist.back(), '\n');
    expectWholeRecords(r.results);
    EXPECT_LE(rowLines(r.results).size(), 1u);
    EXPECT_EQ(r.console.substr(r.console.size() - kInterrupted.size()), kInterrupted);
}

// With control digit 2 angdist.dat is replaced at every wavenumber (here without a pause: the
// input is at its end). Read over and over while the run goes on, it is always absent or whole,
// never empty or cut; SIGHUP then ends the run with status 129, angdist.dat whole and no
// temporary file left beside it.
TEST(Interrupted, AngdistIsWholeAtEveryInstant) {
    Deck d;
    d.title1 = "Angdist rewritten: singlet Sigma, J 0 .. 20, 40 angles, 9999 wavenumbers";
    d.Jmax = 20;
    d.nangdist = 40;
    d.nspect = 9999;
    d.startnu = 49000;
    d.range = 3000;
    d.control = 2;
    Workdir w;
    w.write("velmorinin.dat", d.text());
    const std::filesystem::path angdist = w.path() / "angdist.dat";
    auto whole = [](const std::string& text) {
        const std::vector<std::string> records = linesOf(text);
        if (records.size() != 40 || text.back() != '\n') return false;
        for (const std::string& rec : records)
            if (rec.size() != 32) return false;
        return true;
    };
    const pid_t pid = w.start("--threads 2");
    int reads = 0, seen = 0, broken = 0;
    std::string example;
    // Read as fast as it can, until 400 reads found the file, or 3000 rows are written.
    while (seen < 400 && !ended(pid) && (reads % 64 != 0 || rowCount(w) < 3000)) {
        ++reads;
        std::ifstream in(angdist, std::ios::binary);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++seen;
        if (!whole(text)) {
            ++broken;
            example = text;
        }
    }
    ASSERT_FALSE(ended(pid));
    const double seconds = signalAndTime(pid, {SIGHUP});
    const RunOutput r = w.finish(pid);
    EXPECT_EQ(r.status, 129);
    EXPECT_LT(seconds, kStopSeconds);
    EXPECT_EQ(seen, 400);
    EXPECT_EQ(broken, 0) << "of " << seen << " reads, e.g. '" << example << "'";
    ASSERT_TRUE(r.hasAngdist);
    EXPECT_TRUE(whole(r.angdist)) << r.angdist;
    expectWholeRecords(r.results);
    EXPECT_EQ(r.console.substr(r.console.size() - kInterrupted.size()), kInterrupted);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(w.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".console", ".errors", "angdist.dat", "results.dat", "velmorinin.dat"}));
}

}  // namespace
