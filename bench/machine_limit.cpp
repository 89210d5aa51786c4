// The program's speed-up against what the machine itself can do, measured in the same run.
//
//   velmorin_machine_limit [--binary PATH] [--threads N] [--repeat R] [--textbook-engine E] [DECK...]
//
// For each deck, interleaved and R times (default 3), the best of each kept:
//   t1  one run on one thread,
//   tN  one run on N threads (--threads=N),
//   tC  N copies of the one-thread run started at once, until the last has ended.
// L = N t1 / tC is how many one-thread runs' worth of work the machine does at a time (on a
// machine whose cores slow each other down, through shared caches, memory bandwidth or clock
// limits, L is below N); S = t1 / tN is the program's speed-up; S / L is the fraction of the
// machine's own limit the threads reach. N defaults to the cores this process may run on (so
// `taskset -c 0,1 velmorin_machine_limit` measures a 2-core machine). Every run's results.dat and
// angdist.dat must be the same bytes. DECK... defaults to the decks of the performance targets;
// decks named textbook_* run the textbook model on engine E (default fast, the angle grid).
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

// A directory holding the deck as velmorinin.dat; removed at the end.
struct Scratch {
    fs::path dir;
    explicit Scratch(const std::string& deckText) {
        char templ[] = "/tmp/velmorin_limit_XXXXXX";
        if (!mkdtemp(templ)) std::exit(2);
        dir = templ;
        std::ofstream(dir / "velmorinin.dat", std::ios::binary) << deckText;
    }
    Scratch(Scratch&& o) noexcept : dir(std::move(o.dir)) { o.dir.clear(); }
    Scratch(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

pid_t start(const std::string& binary, const fs::path& dir, int threads, const std::vector<std::string>& args) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout) ||
            !freopen("/dev/null", "w", stderr))
            _exit(127);
        const std::string t = "--threads=" + std::to_string(threads);
        std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>(t.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) std::exit(2);
    return pid;
}

bool finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The wall time of one run per directory started at once, each on `threads` threads.
double timed(const std::string& binary, const std::vector<Scratch>& dirs, std::size_t copies, int threads,
             const std::vector<std::string>& args) {
    const auto t0 = Clock::now();
    std::vector<pid_t> pids;
    for (std::size_t k = 0; k < copies; ++k) pids.push_back(start(binary, dirs[k].dir, threads, args));
    bool ok = true;
    for (pid_t p : pids) ok = finish(p) && ok;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ok) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return s;
}

std::string outputs(const Scratch& s) { return slurp(s.dir / "results.dat") + slurp(s.dir / "angdist.dat"); }

}  // namespace

int main(int argc, char** argv) {
    std::string binary = VELMORIN_BINARY, textbookEngine = "fast";
    int threads = cores(), repeat = 3;
    std::vector<fs::path> decks;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--binary" && i + 1 < argc) binary = argv[++i];
        else if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--textbook-engine" && i + 1 < argc) textbookEngine = argv[++i];
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else decks.emplace_back(a);
    }
    if (decks.empty()) {
        const fs::path d = fs::path(VELMORIN_SOURCE_DIR) / "bench" / "decks";
        decks = {d / "triplet_sigma_j50_240.dat", d / "textbook_triplet_j150.dat", d / "triplet_sigma_480.dat"};
    }
    std::printf("N = %d threads, best of %d, interleaved\n", threads, repeat);
    std::printf("%-28s %9s %9s %9s %6s %6s %6s\n", "deck", "t1 s", "tN s", "tcopies s", "L", "S", "S/L");
    for (const fs::path& deck : decks) {
        const std::string text = slurp(deck);
        std::vector<Scratch> dirs;
        dirs.reserve(static_cast<std::size_t>(threads));
        for (int k = 0; k < threads; ++k) dirs.emplace_back(text);
        const std::string name = deck.filename().string();
        // Textbook decks run the textbook model, on the engine given (by default the angle-grid
        // engine, whose sums the targets are set for; the closed form takes milliseconds).
        std::vector<std::string> args;
        if (name.rfind("textbook_", 0) == 0) args = {"--physics=textbook", "--engine=" + textbookEngine};
        double t1 = 1e300, tN = 1e300, tC = 1e300;
        for (int r = 0; r < repeat; ++r) {
            t1 = std::min(t1, timed(binary, dirs, 1, 1, args));
            const std::string one = outputs(dirs[0]);
            tN = std::min(tN, timed(binary, dirs, 1, threads, args));
            if (outputs(dirs[0]) != one) {
                std::fprintf(stderr, "%s: --threads=%d wrote other bytes\n", name.c_str(), threads);
                return 1;
            }
            tC = std::min(tC, timed(binary, dirs, dirs.size(), 1, args));
            for (const Scratch& s : dirs)
                if (outputs(s) != one) {
                    std::fprintf(stderr, "%s: a copy wrote other bytes\n", name.c_str());
                    return 1;
                }
        }
        const double L = threads * t1 / tC, S = t1 / tN;
        std::printf("%-28s %9.4f %9.4f %9.4f %6.2f %6.2f %6.2f\n", name.c_str(), t1, tN, tC, L, S, S / L);
    }
    return 0;
}
