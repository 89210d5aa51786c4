// --threads N: the fast engine runs on the main thread and N - 1 workers of the process's pool,
// which every parallel phase of the run shares (the table build and the engine's set-up have
// run before the pause: their threads are the same ones), or on the main thread alone for N = 1.
// Counted, not timed: the run is held at its first pause (control digit 2, standard input a pipe
// that stays open) while its workers wait for the next wavenumbers, and the threads of the
// process are read from /proc/PID/task.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "deck_fixture.h"
#include "harness.h"

using namespace velmorin_test;
namespace fs = std::filesystem;

namespace {

int tasksOf(pid_t pid) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        (void)entry;
        ++n;
    }
    return n;
}

// Threads of a run with this option while it waits at its first pause; -1 if it never got
// there. The run is then let go on (end of input) and must end normally.
int threadsAtThePause(const Workdir& w, const std::string& option) {
    const fs::path fifo = w.path() / "stdin";
    if (::mkfifo(fifo.c_str(), 0600) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::chdir(w.path().c_str()) != 0) ::_exit(127);
        const int in = ::open("stdin", O_RDONLY);
        const int out = ::open(".console", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(VELMORIN_BINARY, "velmorin", option.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int writer = ::open(fifo.c_str(), O_WRONLY);  // the pipe stays open: the pause waits
    int seen = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (slurp(w.path() / ".console").find("Press Enter to continue") != std::string::npos) {
            seen = tasksOf(pid);
            break;
        }
        int raw;
        if (::waitpid(pid, &raw, WNOHANG) == pid) return -1;  // ended without pausing
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (seen < 0) ::kill(pid, SIGKILL);
    if (writer >= 0) ::close(writer);  // end of input: every later pause returns at once
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << slurp(w.path() / ".console");
    return seen;
}

// The reference engine runs on the main thread alone: its count is the process without
// workers (a sanitizer's own threads included). The fast engine on one thread runs there too;
// on N > 1 it adds exactly N - 1 workers, however many phases have used them.
TEST(Threads, TheSpectrumRunsOnTheWorkersAsked) {
    Deck d;
    d.control = 2;
    d.Jmax = 4;
    d.nangdist = 5;
    d.nspect = 12;
    auto run = [&](const std::string& option) {
        Workdir w;
        w.write("velmorinin.dat", d.text());
        return threadsAtThePause(w, option);
    };
    const int alone = run("--engine=reference");
    ASSERT_GT(alone, 0) << "the run did not reach its pause";
    EXPECT_EQ(run("--threads=1"), alone) << "--threads=1";
    for (int n : {2, 4}) EXPECT_EQ(run("--threads=" + std::to_string(n)) - alone, n - 1) << "--threads=" << n;
}

}  // namespace
