// Input that never ends, or ends too late, through the real binary: the reader takes 16 lines of
// at most 1 MiB (1048576 bytes) each and nothing after them, so an endless device is refused at
// once and an endless stream of lines is read only to its 16th; a deck that waits for its writer
// (a FIFO) ends within a second at SIGINT, SIGTERM or SIGHUP with the shell's status for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "deck_fixture.h"
#include "harness.h"
#include "results_text.h"

using namespace velmorin_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kLineBound = 1048576;
const std::string kStop = "Stop - Program terminated.\n";

std::string tooLong(const std::string& name, int record) {
    return " Input error: " + name + ", record " + std::to_string(record) + " has no line end in its first 1048576 " +
           "bytes (a deck has 16 short records)\n";
}

// A small deck whose record n (1-based) is padded with blanks beyond its fields to the given
// number of bytes before its line end.
std::string padded(int n, std::size_t bytes) {
    Deck d;
    d.Jmax = 3;
    d.nangdist = 5;
    d.nspect = 3;
    const std::vector<std::string> lines = linesOf(d.text());
    std::string out;
    for (int i = 0; i < 16; ++i) {
        std::string l = lines[static_cast<std::size_t>(i)];
        if (i + 1 == n) l.resize(bytes, ' ');
        out += l + "\n";
    }
    return out;
}

struct Endless {
    const char* name;
    std::function<void(const Workdir&)> setup;
    const char* args;
    const char* prefix;
    int status;
    std::string console;  // the whole console, or its end when it starts with "..."
};

void PrintTo(const Endless& c, std::ostream* os) { *os << c.name; }

class EndlessInput : public ::testing::TestWithParam<Endless> {};

TEST_P(EndlessInput, EndsWithItsReport) {
    const Endless& c = GetParam();
    Workdir w;
    c.setup(w);
    const auto started = Clock::now();
    const RunOutput r = w.runProgram(VELMORIN_BINARY, c.args, "/dev/null", c.prefix);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 10.0);
    EXPECT_EQ(r.status, c.status) << r.console;
    if (c.console.rfind("...", 0) == 0) {
        const std::string tail = c.console.substr(3);
        ASSERT_GE(r.console.size(), tail.size()) << r.console;
        EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    } else {
        EXPECT_EQ(r.console, c.console);
    }
    if (c.status != 0) {
        EXPECT_FALSE(r.hasResults);
    }
}

void none(const Workdir&) {}

INSTANTIATE_TEST_SUITE_P(
    Input, EndlessInput,
    ::testing::Values(
        Endless{"dev_zero", none, "/dev/zero", "", 1, tooLong("/dev/zero", 1) + kStop},
        Endless{"dev_zero_check", none, "--check /dev/zero", "", 1,
                "velmorin --check /dev/zero: the deck as a run reads it\n\nVerdict: the run would stop. Its console "
                "would show:\n" + tooLong("/dev/zero", 1) + kStop},
        // Lines without end from a pipe: nothing after line 16 is read, the writer is left behind.
        Endless{"endless_lines_after_the_deck",
                [](const Workdir& w) { w.write("velmorinin.dat", padded(0, 0)); }, "/dev/stdin",
                "bash -c 'yes | cat velmorinin.dat - | \"$0\" \"$@\"'", 0, "..." + progress(3, 3) + "\n" + kStop},
        Endless{"endless_lines_alone", none, "/dev/stdin", "bash -c 'yes 1 | \"$0\" \"$@\"'", 1,
                "... Stopped in main, bad input file\n" + kStop},
        // The bound itself is a line's bytes before its line end.
        Endless{"a_line_at_the_bound", [](const Workdir& w) { w.write("velmorinin.dat", padded(5, kLineBound)); }, "",
                "", 0, "..." + progress(3, 3) + "\n" + kStop},
        Endless{"a_line_beyond_the_bound",
                [](const Workdir& w) { w.write("velmorinin.dat", padded(5, kLineBound + 1)); }, "", "", 1,
                tooLong("velmorinin.dat", 5) + kStop},
        Endless{"a_line_beyond_the_bound_check",
                [](const Workdir& w) { w.write("velmorinin.dat", padded(16, kLineBound + 1)); }, "--check", "", 1,
                "..." + tooLong("velmorinin.dat", 16) + kStop}),
    [](const ::testing::TestParamInfo<Endless>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A FIFO deck: the program waits for its writer (in open) or for its bytes (in read).

// The main thread's state (R, S, D, ...) and whether a handler catches the signal.
char stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t at = text.rfind(')');
    return at == std::string::npos || at + 2 >= text.size() ? '?' : text[at + 2];
}

bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u;
    return false;
}

struct Waiting {
    const char* name;
    const char* args;  // the FIFO is ./deck.fifo
    bool writerOpen;   // held open for writing without a byte: the wait is in the read
    int signal;
    int status;
    const char* console;
};

void PrintTo(const Waiting& c, std::ostream* os) { *os << c.name; }

class FifoDeck : public ::testing::TestWithParam<Waiting> {};

TEST_P(FifoDeck, EndsAtTheSignalWithinASecond) {
    const Waiting& c = GetParam();
    Workdir w;
    const std::string fifo = (w.path() / "deck.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = c.writerOpen ? ::open(fifo.c_str(), O_RDWR) : -1;
    if (c.writerOpen) {
        ASSERT_GE(writer, 0);
    }
    const pid_t pid = w.start(c.args);
    // Asleep with its handler in place: waiting in the open or the read.
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (!(catches(pid, c.signal) && stateOf(pid) == 'S') && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto sent = Clock::now();
    ::kill(pid, c.signal);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid) {
        if (Clock::now() - sent > std::chrono::seconds(5)) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    const RunOutput r = w.finish(pid);
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(r.status, c.status);
    EXPECT_LT(seconds, kStopSeconds);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(r.hasResults);
}

const char* const kRun = " Run interrupted\nStop - Program terminated.\n";
const char* const kCheck = " Check interrupted\nStop - Program terminated.\n";

INSTANTIATE_TEST_SUITE_P(
    Signals, FifoDeck,
    ::testing::Values(Waiting{"RunInOpenSigint", "deck.fifo", false, SIGINT, 130, kRun},
                      Waiting{"RunInReadSigint", "deck.fifo", true, SIGINT, 130, kRun},
                      Waiting{"RunInReadSigterm", "deck.fifo", true, SIGTERM, 143, kRun},
                      Waiting{"RunInReadSighup", "deck.fifo", true, SIGHUP, 129, kRun},
                      Waiting{"CheckInOpenSigterm", "--check deck.fifo", false, SIGTERM, 143, kCheck},
                      Waiting{"CheckInReadSigint", "--check deck.fifo", true, SIGINT, 130, kCheck},
                      Waiting{"CheckInReadSighup", "--check deck.fifo", true, SIGHUP, 129, kCheck},
                      Waiting{"LinesInOpenSigint", "deck.fifo --lines lines.csv", false, SIGINT, 130, kRun},
                      Waiting{"LinesInReadSigterm", "deck.fifo --lines lines.csv", true, SIGTERM, 143, kRun},
                      Waiting{"LinesInReadSighup", "deck.fifo --lines lines.csv", true, SIGHUP, 129, kRun}),
    [](const ::testing::TestParamInfo<Waiting>& info) { return std::string(info.param.name); });

// Started under nohup (SIGHUP ignored), the program leaves SIGHUP ignored: the hangup changes
// nothing, and the deck that comes later runs to its end.
TEST(FifoDeckUnderNohup, SighupIsLeftIgnored) {
    Workdir w;
    const std::string fifo = (w.path() / "deck.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const pid_t pid = w.start("deck.fifo", "/dev/null", {SIGHUP});
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (!(catches(pid, SIGINT) && stateOf(pid) == 'S') && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(catches(pid, SIGHUP));
    ::kill(pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    siginfo_t info{};
    const bool ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    EXPECT_FALSE(ended) << "the hangup ended the program";
    const std::string deck = padded(0, 0);
    ASSERT_EQ(::write(writer, deck.data(), deck.size()), static_cast<ssize_t>(deck.size()));
    ::close(writer);
    const RunOutput r = w.finish(pid);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console.substr(r.console.size() - 19 - kStop.size()), progress(3, 3) + "\n" + kStop);
    EXPECT_EQ(rowLines(r.results).size(), 3u);
}

}  // namespace
