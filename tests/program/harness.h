// Runs the real binary in a fresh temporary directory on a deck and collects what it wrote.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

// Built with AddressSanitizer: its shadow memory is not the program's, and it reserves more
// address space than any limit a test sets.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORIN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORIN_TEST_ASAN 1
#endif
#endif

namespace velmorin_test {

// A stop is promised within a second of the signal in the release build; instrumented code runs
// two to three times slower, so the sanitizer build allows it proportionally more.
#ifdef VELMORIN_TEST_ASAN
inline constexpr double kStopSeconds = 2.5;
#else
inline constexpr double kStopSeconds = 1.0;
#endif

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RunOutput {
    int status = -1;       // exit status of the program
    std::string console;   // its standard output, byte for byte
    std::string errors;    // its standard error
    bool hasResults = false;
    std::string results;   // results.dat
    bool hasAngdist = false;
    std::string angdist;   // angdist.dat
};

// In a child before it starts the program: the signals a test runner may have set to be
// ignored (an ignored signal stays ignored across exec) back at their defaults, as a user's
// shell starts a program.
inline void asAUserStartsIt() {
    for (const int sig : {SIGXFSZ, SIGHUP, SIGINT, SIGTERM}) ::signal(sig, SIG_DFL);
}

class Workdir {
public:
    Workdir() {
        std::string templ = (std::filesystem::temp_directory_path() / "velmorin_run_XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        dir_ = templ;
    }
    ~Workdir() {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    Workdir(const Workdir&) = delete;
    Workdir& operator=(const Workdir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Runs the binary with the given arguments and standard input (closed when stdin is
    // "/dev/null"); the shell prefix may set limits or drop rights.
    RunOutput run(const std::string& args = "", const std::string& stdinPath = "/dev/null",
                  const std::string& prefix = "") const {
        return runProgram(VELMORIN_BINARY, args, stdinPath, prefix);
    }

    // A copy of the binary in the directory, executable by every user (for runs with dropped
    // rights, which may not reach the build tree).
    std::string copyBinary() const {
        const std::filesystem::path copy = dir_ / "velmorin";
        std::filesystem::copy_file(VELMORIN_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
        return copy.string();
    }

    // As run(), with the program named and the peak resident memory of the run (KiB, the
    // largest of the shell and the program it started).
    RunOutput runProgram(const std::string& program, const std::string& args = "",
                         const std::string& stdinPath = "/dev/null", const std::string& prefix = "",
                         long* maxRssKiB = nullptr) const {
        const std::string cmd = "cd '" + dir_.string() + "' && " + prefix + " '" + program + "' " + args + " < " +
                                stdinPath + " > .console 2> .errors";
        const pid_t pid = ::fork();
        if (pid < 0) std::abort();
        if (pid == 0) {
            asAUserStartsIt();
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return finish(pid, maxRssKiB);
    }

    // The binary started with the given arguments and standard input, not waited for: the
    // caller may signal it (its pid is the program's own, no shell between), then finish().
    // The signals named in ignored are ignored when it starts (as nohup leaves SIGHUP).
    pid_t start(const std::string& args = "", const std::string& stdinPath = "/dev/null",
                std::initializer_list<int> ignored = {}) const {
        std::vector<std::string> words{VELMORIN_BINARY};
        std::istringstream in(args);
        for (std::string w; in >> w;) words.push_back(w);
        const pid_t pid = ::fork();
        if (pid < 0) std::abort();
        if (pid == 0) {
            asAUserStartsIt();
            for (const int sig : ignored) ::signal(sig, SIG_IGN);
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            const int fin = ::open(stdinPath.c_str(), O_RDONLY);
            const int fout = ::open((dir_ / ".console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int ferr = ::open((dir_ / ".errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fin < 0 || fout < 0 || ferr < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
            ::dup2(fin, 0);
            ::dup2(fout, 1);
            ::dup2(ferr, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits for a program started here and collects what it wrote.
    RunOutput finish(pid_t pid, long* maxRssKiB = nullptr) const {
        int raw = 0;
        struct rusage usage {};
        while (::wait4(pid, &raw, 0, &usage) < 0) {
            if (errno != EINTR) std::abort();
        }
        if (maxRssKiB) *maxRssKiB = usage.ru_maxrss;
        RunOutput r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
        r.console = slurp(dir_ / ".console");
        r.errors = slurp(dir_ / ".errors");
        r.hasResults = std::filesystem::is_regular_file(dir_ / "results.dat");
        if (r.hasResults) r.results = slurp(dir_ / "results.dat");
        r.hasAngdist = std::filesystem::is_regular_file(dir_ / "angdist.dat");
        if (r.hasAngdist) r.angdist = slurp(dir_ / "angdist.dat");
        return r;
    }

private:
    std::filesystem::path dir_;
};

// Standard error of a run that holds only the warnings of its deck (velmorin: DECK, record N...:
// warning: ...), one line each; false for anything else, such as a message of a fault.
inline bool onlyDeckWarnings(const std::string& errors, const std::string& deck = "velmorinin.dat") {
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("velmorin: " + deck + ", record ", 0) != 0 || line.find(": warning: ") == std::string::npos)
            return false;
    return true;
}

// One deck, one run.
inline RunOutput runDeck(const std::string& deck, const std::string& args = "") {
    Workdir w;
    w.write("velmorinin.dat", deck);
    return w.run(args);
}

// The rows of a results file (the records after the header), split into their four columns.
struct Row {
    double lambda, beta, intensity, nu;
};
inline std::vector<Row> rowsOf(const std::string& results) {
    std::vector<Row> rows;
    std::istringstream in(results);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("/* ", 0) == 0) continue;
        std::istringstream f(line);
        Row r{};
        f >> r.lambda >> r.beta >> r.intensity >> r.nu;
        rows.push_back(r);
    }
    return rows;
}

// The golden decks (tests/golden/*/), each directory holding velmorinin.dat and the files the
// term-by-term engine wrote from it.
inline std::vector<std::filesystem::path> goldenDirs() {
    std::vector<std::filesystem::path> dirs;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VELMORIN_SOURCE_DIR) / "tests" / "golden"))
        if (entry.is_directory()) dirs.push_back(entry.path());
    return dirs;
}

}  // namespace velmorin_test
