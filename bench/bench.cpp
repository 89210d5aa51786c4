// Runs the reference and the fast engine side by side on benchmark decks, checks that they
// write the same bytes, and reports wall times, their ratios and the peak resident memory.
//
//   velmorin_bench [--binary PATH] [DECK...]     (default: the decks in bench/decks)
//
// A deck whose name starts with "textbook_" runs with --physics=textbook; one whose name ends in
// "_memory.dat" is too large for the term-by-term engine: only the fast engine runs, on one
// thread and on all, and the two must agree.
#include <sched.h>
#include <sys/resource.h>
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

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Measured {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
    std::string results, angdist, console;
};

// One run of the binary in dir with the given arguments; standard input closed.
Measured runOnce(const std::string& binary, const fs::path& dir, const std::vector<std::string>& args) {
    std::fflush(stdout);  // the child must not inherit unwritten output
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "r", stdin) || !freopen(".console", "w", stdout)) _exit(127);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    Measured m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.peakKiB = use.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.results = slurp(dir / "results.dat");
    m.angdist = slurp(dir / "angdist.dat");
    m.console = slurp(dir / ".console");
    return m;
}

bool sameBytes(const Measured& a, const Measured& b) {
    return a.status == b.status && a.results == b.results && a.angdist == b.angdist && a.console == b.console;
}

}  // namespace

int main(int argc, char** argv) {
    std::string binary = VELMORIN_BINARY;
    std::vector<fs::path> decks;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--binary" && i + 1 < argc) binary = argv[++i];
        else decks.emplace_back(a);
    }
    if (decks.empty()) {
        for (const auto& e : fs::directory_iterator(fs::path(VELMORIN_SOURCE_DIR) / "bench" / "decks"))
            if (e.path().extension() == ".dat") decks.push_back(e.path());
        std::sort(decks.begin(), decks.end());
    }
    binary = fs::absolute(binary).string();
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                  : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    std::printf("%-34s %10s %10s %10s %8s %8s %10s %9s\n", "deck", "reference", "fast 1T", "fast allT", "ratio 1T",
                "ratio nT", "peak MiB", "identical");
    bool allSame = true;
    for (const fs::path& deck : decks) {
        char templ[] = "/tmp/velmorin_bench_XXXXXX";
        if (!mkdtemp(templ)) return 2;
        const fs::path dir = templ;
        fs::copy_file(deck, dir / "velmorinin.dat");
        const std::string name = deck.filename().string();
        const bool textbook = name.rfind("textbook_", 0) == 0;
        const bool memoryOnly = name.size() > 11 && name.compare(name.size() - 11, 11, "_memory.dat") == 0;
        auto args = [&](std::vector<std::string> a) {
            if (textbook) a.push_back("--physics=textbook");
            return a;
        };
        const Measured one = runOnce(binary, dir, args({"--engine=fast", "--threads", "1"}));
        const Measured all = runOnce(binary, dir, args({"--engine=fast", "--threads", "0"}));
        const Measured ref = memoryOnly ? one : runOnce(binary, dir, args({"--engine=reference"}));
        const bool same = sameBytes(ref, one) && sameBytes(ref, all) && one.status == 0;
        allSame = allSame && same;
        const long peak = std::max({ref.peakKiB, one.peakKiB, all.peakKiB});
        if (memoryOnly) {
            std::printf("%-34s %10s %9.3fs %9.3fs %8s %7.1fx %10.1f %9s\n", name.c_str(), "-", one.seconds,
                        all.seconds, "-", one.seconds / all.seconds, peak / 1024.0, same ? "yes" : "NO");
        } else {
            std::printf("%-34s %9.3fs %9.3fs %9.3fs %7.1fx %7.1fx %10.1f %9s\n", name.c_str(), ref.seconds,
                        one.seconds, all.seconds, ref.seconds / one.seconds, one.seconds / all.seconds,
                        peak / 1024.0, same ? "yes" : "NO");
        }
        std::fflush(stdout);
        fs::remove_all(dir);
    }
    std::printf("(%d cores; ratio 1T = reference / fast on one thread, ratio nT = fast one thread / all threads)\n",
                cores);
    return allSame ? 0 : 1;
}
