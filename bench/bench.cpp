// Benchmarks of the engines: runs the real binary side by side on benchmark decks, checks that
// every run writes the same bytes, and reports wall times, their ratios, the start-up time and
// the peak resident memory; then the speed-up against the number of threads and the run time
// against Jmax, written as a CSV file and drawn as a picture.
//
//   velmorin_bench [--binary PATH] [--baseline PATH] [--repeat N] [--no-growth] [--out DIR] [DECK...]
//   velmorin_bench --closed [--binary PATH] [--repeat N] [DECK...]
//
// --baseline runs an earlier build of the program on one thread beside the others, so that a
// change of the engine is measured against the engine before it in the same run, on the same
// load; its bytes must be the same too.
// DECK... defaults to the decks in bench/decks. Every time is the best of N runs (default 3):
// on a shared machine the best run is the one least disturbed by other work. Decks named
// textbook_* run the textbook model on its grid engines; those named *_memory.dat measure the
// fast engine's memory and never run the term-by-term engine.
//
// --closed sets the textbook model's closed-form engine beside its fast engine, both on one
// thread, every run of each shown (default 5 runs) with the median, their ratio and the peak
// resident memory of each, on the textbook decks given (default: the triplet at Jmax 150, the
// singlet Sigma-Pi at Jmax 300 and the triplet at Jmax 300 with 100 angles).
#include <fcntl.h>
#include <poll.h>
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

using Clock = std::chrono::steady_clock;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Measured {
    double seconds = 0;
    double startup = 0;  // process start to the first wavenumber's progress line
    long peakKiB = 0;
    int status = -1;
    std::string results, angdist, console;
};

// One run of the binary in dir with the given arguments and environment settings ("NAME=VALUE");
// standard input closed. The console comes through a pipe, so that the moment its first
// progress line (" ispect=") arrives is the end of the start-up: the deck read, the tables
// built, the engine prepared and the first wavenumber computed.
Measured runOnce(const std::string& binary, const fs::path& dir, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) {
    std::fflush(stdout);  // the child must not inherit unwritten output
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        // Standard error (the deck's warnings) is not part of the comparison.
        if (!freopen("/dev/null", "r", stdin) || dup2(fds[1], 1) < 0 || !freopen("/dev/null", "w", stderr))
            _exit(127);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    Measured m;
    bool started = false;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        m.console.append(buf, static_cast<std::size_t>(n));
        if (!started && m.console.find("ispect=") != std::string::npos) {
            started = true;
            m.startup = std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    close(fds[0]);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    m.peakKiB = use.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.results = slurp(dir / "results.dat");
    m.angdist = slurp(dir / "angdist.dat");
    return m;
}

// m keeps the bytes of the first run and the best times of all.
void keepBest(Measured& m, const Measured& again, int r) {
    if (r == 0) {
        m = again;
        return;
    }
    m.seconds = std::min(m.seconds, again.seconds);
    m.startup = std::min(m.startup, again.startup);
    m.peakKiB = std::max(m.peakKiB, again.peakKiB);
}

// The best of `repeat` runs; the bytes of the first.
Measured best(int repeat, const std::string& binary, const fs::path& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}) {
    Measured m;
    for (int r = 0; r < repeat; ++r) keepBest(m, runOnce(binary, dir, args, env), r);
    return m;
}

bool sameBytes(const Measured& a, const Measured& b) {
    return a.status == b.status && a.results == b.results && a.angdist == b.angdist && a.console == b.console;
}

struct Scratch {
    fs::path dir;
    explicit Scratch(const std::string& deckText) {
        char templ[] = "/tmp/velmorin_bench_XXXXXX";
        if (!mkdtemp(templ)) std::exit(2);
        dir = templ;
        std::ofstream(dir / "velmorinin.dat", std::ios::binary) << deckText;
    }
    ~Scratch() { fs::remove_all(dir); }
};

// The deck with its J range replaced (record 5: Jmin, Jmax in two F12 fields).
std::string withJmax(const std::string& deck, double Jmax) {
    std::istringstream in(deck);
    std::string out, line;
    for (int record = 1; std::getline(in, line); ++record) {
        if (record == 5) {
            char field[32];
            std::snprintf(field, sizeof field, "%12.1f", Jmax);
            line = line.substr(0, 12) + field;
        }
        out += line + "\n";
    }
    return out;
}

// The number in the field of record 5 or 6 that a table of decks names.
std::string field(const std::string& deck, int record, std::size_t at, std::size_t width) {
    std::istringstream in(deck);
    std::string line;
    for (int r = 1; std::getline(in, line); ++r)
        if (r == record) {
            std::string f = line.size() > at ? line.substr(at, width) : "";
            f.erase(0, f.find_first_not_of(' '));
            return f;
        }
    return "";
}

// The count of the run's first summary line, "  .30E+11 calculations will be performed".
double calculations(const std::string& console) {
    const std::size_t end = console.find(" calculations will be performed");
    if (end == std::string::npos) return 0;
    const std::size_t begin = console.rfind('\n', end);
    return std::atof(console.substr(begin == std::string::npos ? 0 : begin + 1, end).c_str());
}

// The machine's load average over the last minute: other work that competes for the cores.
std::string loadAverage() {
    std::string s = slurp("/proc/loadavg");
    return s.substr(0, s.find(' '));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Closed against fast, one thread each, taking turns run by run.
int closedAgainstFast(const std::string& binary, std::vector<fs::path> decks, int repeat) {
    const fs::path source = VELMORIN_SOURCE_DIR;
    if (decks.empty())
        for (const char* name : {"textbook_triplet_j150.dat", "textbook_sigma_pi_j300.dat",
                                 "textbook_triplet_j300_memory.dat"})
            decks.push_back(source / "bench" / "decks" / name);
    std::printf("closed and fast engines, textbook model, one thread, %d runs each (load average %s)\n", repeat,
                loadAverage().c_str());
    bool ok = true;
    for (const fs::path& deck : decks) {
        Scratch s(slurp(deck));
        std::vector<double> closed, fast;
        long closedKiB = 0, fastKiB = 0;
        Measured c, f;
        for (int r = 0; r < repeat; ++r) {
            c = runOnce(binary, s.dir, {"--physics=textbook", "--engine=closed", "--threads", "1"});
            f = runOnce(binary, s.dir, {"--physics=textbook", "--engine=fast", "--threads", "1"});
            ok = ok && c.status == 0 && f.status == 0;
            closed.push_back(c.seconds);
            fast.push_back(f.seconds);
            closedKiB = std::max(closedKiB, c.peakKiB);
            fastKiB = std::max(fastKiB, f.peakKiB);
        }
        std::printf("\n%s\n  closed:", deck.filename().c_str());
        for (double t : closed) std::printf(" %.4fs", t);
        std::printf("\n  fast:  ");
        for (double t : fast) std::printf(" %.4fs", t);
        const double mc = median(closed), mf = median(fast);
        std::printf("\n  median closed %.4fs, fast %.4fs: %.0fx; peak resident memory closed %.1f MiB, fast %.1f MiB\n",
                    mc, mf, mf / mc, closedKiB / 1024.0, fastKiB / 1024.0);
        // The printed values agree within rounding; the files are compared by the tests.
        std::fflush(stdout);
    }
    std::printf("\n(run times include starting the process; load average now %s)\n", loadAverage().c_str());
    return ok ? 0 : 1;
}

bool hasTextbook(const std::string& binary) {
    Scratch s("");
    const Measured help = runOnce(binary, s.dir, {"--help"});
    return help.console.find("--physics=textbook") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    std::string binary = VELMORIN_BINARY;
    std::string baseline;
    std::vector<fs::path> decks;
    int repeat = 3;
    bool growth = true;
    bool closedMode = false;
    fs::path out = fs::path(VELMORIN_BINARY).parent_path() / "bench";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--binary" && i + 1 < argc) binary = argv[++i];
        else if (a == "--baseline" && i + 1 < argc) baseline = argv[++i];
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-growth") growth = false;
        else if (a == "--closed") closedMode = true;
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else decks.emplace_back(a);
    }
    if (closedMode) return closedAgainstFast(fs::absolute(binary).string(), decks, repeat == 3 ? 5 : repeat);
    const fs::path source = VELMORIN_SOURCE_DIR;
    if (decks.empty()) {
        for (const auto& e : fs::directory_iterator(source / "bench" / "decks"))
            if (e.path().extension() == ".dat") decks.push_back(e.path());
        std::sort(decks.begin(), decks.end());
    }
    binary = fs::absolute(binary).string();
    if (!baseline.empty()) baseline = fs::absolute(baseline).string();
    const bool baseTextbook = !baseline.empty() && hasTextbook(baseline);
    fs::create_directories(out);
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                  : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const bool textbook = hasTextbook(binary);
    const std::vector<std::string> scalarEnv = {"VELMORIN_KERNEL=scalar"};

    // Decks whose names start with "textbook" run the textbook model.
    auto physicsOf = [](const fs::path& deck) {
        return deck.filename().string().rfind("textbook", 0) == 0 ? std::string("--physics=textbook")
                                                                   : std::string("--physics=faithful");
    };

    std::printf("load average at the start: %s on %d cores\n", loadAverage().c_str(), cores);
    std::printf("%-28s %9s %9s %6s %9s %9s %6s %9s %7s %5s %9s %9s %6s %7s %8s %4s\n", "deck", "reference", "base 1T",
                "base/1", "scalar 1T", "fast 1T", "kernel", "fast allT", "all/1", "eff", "start 1T", "start nT", "start%",
                "G/s 1T", "peak MiB", "same");
    bool allSame = true;
    std::vector<std::pair<fs::path, double>> oneThread;
    for (const fs::path& deck : decks) {
        const std::string physics = physicsOf(deck);
        if (physics == "--physics=textbook" && !textbook) {
            std::printf("%-28s (needs --physics=textbook)\n", deck.filename().c_str());
            continue;
        }
        Scratch s(slurp(deck));
        // The runs take turns, so that a change of the machine's load falls on all of them alike.
        const bool withBase = !baseline.empty() && (physics == "--physics=faithful" || baseTextbook);
        // The textbook model's own engine is the closed form; this table measures the fast one.
        const std::string engine = "--engine=fast";
        const std::vector<std::string> oneArgs = {physics, engine, "--threads", "1"};
        // A baseline from before the textbook model knows no --physics.
        const std::vector<std::string> baseArgs =
            baseTextbook ? std::vector<std::string>{physics, "--threads", "1"} : std::vector<std::string>{"--threads", "1"};
        Measured one, scalar, all, base;
        for (int r = 0; r < repeat; ++r) {
            keepBest(one, runOnce(binary, s.dir, oneArgs), r);
            keepBest(scalar, runOnce(binary, s.dir, oneArgs, scalarEnv), r);
            keepBest(all, runOnce(binary, s.dir, {physics, engine, "--threads", "0"}), r);
            if (withBase) keepBest(base, runOnce(baseline, s.dir, baseArgs), r);
        }
        // A deck beyond what the earlier build takes (it stops in the deck's checks) is no
        // comparison.
        const bool baseRan = withBase && (base.status == 0 || one.status != 0);
        // The term-by-term engine takes some 150 to 1500 times as long: only on the small decks (a
        // textbook deck up to half a second on one thread), never on the *_memory.dat ones.
        const std::string name = deck.filename().string();
        const bool memoryDeck = name.size() > 11 && name.compare(name.size() - 11, 11, "_memory.dat") == 0;
        const bool withReference =
            !memoryDeck && (one.seconds < 0.1 || (physics == "--physics=textbook" && one.seconds < 0.5));
        Measured ref;
        if (withReference) ref = runOnce(binary, s.dir, {physics, "--engine=reference"});
        const bool same = sameBytes(one, scalar) && sameBytes(one, all) && (!withReference || sameBytes(ref, one)) &&
                          (!baseRan || sameBytes(base, one));
        allSame = allSame && same;
        oneThread.push_back({deck, one.seconds});
        char refText[32] = "-";
        if (withReference) std::snprintf(refText, sizeof refText, "%.3fs", ref.seconds);
        char baseText[32] = "-", baseRatio[32] = "-";
        if (withBase && !baseRan) std::snprintf(baseText, sizeof baseText, "refused");
        if (baseRan) {
            std::snprintf(baseText, sizeof baseText, "%.3fs", base.seconds);
            std::snprintf(baseRatio, sizeof baseRatio, "%.2fx", base.seconds / one.seconds);
        }
        const double ratio = one.seconds / all.seconds;
        std::printf("%-28s %9s %9s %6s %8.3fs %8.3fs %5.2fx %8.3fs %6.1fx %5.2f %8.3fs %8.3fs %5.1f%% %7.1f %8.1f %4s\n",
                    deck.filename().c_str(), refText, baseText, baseRatio, scalar.seconds, one.seconds,
                    scalar.seconds / one.seconds,
                    all.seconds, ratio, ratio / cores, one.startup, all.startup, 100.0 * one.startup / one.seconds,
                    calculations(one.console) / one.seconds / 1e9,
                    std::max({one.peakKiB, all.peakKiB, ref.peakKiB}) / 1024.0, same ? "yes" : "NO");
        std::fflush(stdout);
    }
    std::printf("(%d cores; base/1 = the --baseline build on one thread / this one; kernel = scalar / vector "
                "kernel on one thread;\n all/1 = one thread / all threads, eff = all/1 / cores;\n start = process "
                "start to the first wavenumber's progress line, start%% of the one-thread run;\n G/s 1T = the "
                "summary's count of calculations per second on one thread, in 10^9;\n best of %d runs; load average "
                "now %s)\n",
                cores, repeat, loadAverage().c_str());
    if (!growth) return allSame ? 0 : 1;

    std::ofstream csv(out / "scaling.csv");
    // Each row with the load average when it was measured: other work on the cores.
    csv << "kind,model,x,threads,seconds,load\n";

    // Speed-up against the number of threads on the decks of a tenth of a second or more on one
    // thread (not the *_memory.dat ones, which measure memory).
    std::vector<int> counts;
    for (int t = 1; t < cores; t *= 2) counts.push_back(t);
    counts.push_back(cores);
    for (const auto& [deck, seconds] : oneThread) {
        const std::string name = deck.filename().string();
        if (seconds < 0.1 || name.find("_memory") != std::string::npos) continue;
        const std::string physics = physicsOf(deck);
        Scratch s(slurp(deck));
        std::printf("\nthreads on %s:", name.c_str());
        double one = 0;
        for (int t : counts) {
            const std::string engine = "--engine=fast";
            const Measured m = best(repeat, binary, s.dir, {physics, engine, "--threads", std::to_string(t)});
            if (t == 1) one = m.seconds;
            csv << "threads," << physics.substr(10) << "," << name << "," << t << "," << m.seconds << ","
                << loadAverage() << "\n";
            std::printf(" %d: %.3fs (%.1fx)", t, m.seconds, one / m.seconds);
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    // Run time against Jmax, one thread and all, from the growth decks with Jmax replaced.
    struct Series {
        const char* deck;
        const char* model;
        double top;
    };
    const Series series[] = {{"faithful.dat", "faithful", 50}, {"textbook.dat", "textbook", 300}};
    for (const Series& g : series) {
        if (std::string(g.model) == "textbook" && !textbook) continue;
        const fs::path deck = source / "bench" / "decks" / "growth" / g.deck;
        const std::string text = slurp(deck);
        std::printf("\nJmax, %s (%s angles, %s wavenumbers):", g.model, field(text, 6, 0, 5).c_str(),
                    field(text, 6, 5, 5).c_str());
        for (double J : {10.0, 20.0, 30.0, 50.0, 100.0, 150.0, 200.0, 300.0}) {
            if (J > g.top) break;
            Scratch s(withJmax(text, J));
            for (const char* threads : {"1", "0"}) {
                const Measured m = best(repeat, binary, s.dir,
                                        {std::string("--physics=") + g.model, "--engine=fast", "--threads", threads});
                if (m.status != 0) {
                    std::printf(" J %g: exit %d", J, m.status);
                    continue;
                }
                csv << "jmax," << g.model << "," << J << "," << (threads[0] == '1' ? 1 : cores) << "," << m.seconds
                    << "," << loadAverage() << "\n";
                std::printf(" %g/%sT: %.3fs", J, threads[0] == '1' ? "1" : "n", m.seconds);
                std::fflush(stdout);
            }
        }
        std::printf("\n");
    }
    csv.close();
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    const std::string plot = "/usr/bin/python3 '" + (source / "bench" / "plot_scaling.py").string() + "' '" +
                             (out / "scaling.csv").string() + "' '" + (out / "scaling.png").string() + "' " +
                             std::to_string(cores);
    if (std::system(plot.c_str()) == 0) std::printf("picture: %s\n", (out / "scaling.png").c_str());
    return allSame ? 0 : 1;
}
