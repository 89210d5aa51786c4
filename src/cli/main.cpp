// velmorin: photofragment anisotropy and intensity spectra of a diatomic molecule.
// Reads a deck (velmorinin.dat in the working directory unless named), writes results.dat (and
// angdist.dat), or the files named.
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/options.h"
#include "cli/stop_signals.h"
#include "records/console.h"
#include "records/fatal.h"
#include "run/deck_check.h"
#include "run/lines.h"
#include "run/spectrum.h"

namespace velmorin {

namespace {

// What a command gives as its product on standard output (the help, the version, the report of
// --check): a fault writing it is the command's failure, reported on standard error.
int writeProduct(const std::string& text, int status) {
    errno = 0;
    const std::size_t n = std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && n == text.size() && !std::ferror(stdout)) return status;
    const int err = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "velmorin: cannot write to standard output: %s\n", std::strerror(err));
    return 1;
}

int command(const Options& options, Console& console) {
    switch (options.mode) {
        case Options::Mode::help:
            return writeProduct(usageText(), 0);
        case Options::Mode::version:
            return writeProduct(std::string("velmorin ") + VELMORIN_VERSION + "\n", 0);
        case Options::Mode::check: {
            const CheckReport report = checkDeckFile(options.deck, options.physics, catchStopSignals(), {}, options.engine);
            return writeProduct(report.text, report.verdict == CheckReport::Verdict::runs ? 0 : 1);
        }
        case Options::Mode::lines:
        case Options::Mode::run:
            break;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a closed console must not end the run
    if (options.mode == Options::Mode::lines) {
        linesCommand(console, options.deck, options.physics, options.linesFormat, options.lines, stderr,
                     catchStopSignals());
        console.stop();
        return 0;
    }
    RunOptions run{options.deck, options.engine, options.threads, options.physics};
    run.results = options.results;
    run.angdist = options.angdist;
    run.advice = stderr;
    run.cancel = catchStopSignals();
    runSpectrum(console, run);
    console.stop();
    return 0;
}

}  // namespace

}  // namespace velmorin

// Every way the program ends passes here: the console says why, the status says how.
int main(int argc, char** argv) {
    using namespace velmorin;
    // A file-size limit is a write error like a full disk: reported, with the whole rows kept.
    std::signal(SIGXFSZ, SIG_IGN);
    Console console;
    bool checking = false;
    auto stop = [&](const std::string& line) {
        console.free({line});
        console.stop();
    };
    try {
        const Options options = parseOptions(argc, argv);
        checking = options.mode == Options::Mode::check;
        return command(options, console);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velmorin: %s\nTry 'velmorin --help' for more information.\n", e.what());
        return 2;
    } catch (const RunInterrupted&) {
        stop(checking ? " Check interrupted" : " Run interrupted");
        return 128 + stopSignal();  // as the shell reports a process ended by that signal
    } catch (const std::bad_alloc&) {
        // The tables of the deck, or a thread's stack, do not fit the memory the process may
        // have; the results file keeps the rows written so far.
        stop(" Not enough memory for this deck");
        return 1;
    } catch (const FatalStop& fatal) {
        for (const FreeRecord& r : fatal.records()) console.free(r);
        console.stop();
        return 1;
    } catch (const std::exception& e) {
        stop(std::string(" Internal error: ") + e.what());
        return 1;
    } catch (...) {
        stop(" Internal error");
        return 1;
    }
}
