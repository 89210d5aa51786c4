// velmorin: photofragment anisotropy and intensity spectra of a diatomic molecule.
// Reads a deck (velmorinin.dat in the working directory unless named), writes results.dat (and
// angdist.dat), or the files named.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "cli/options.h"
#include "cli/stop_signals.h"
#include "records/console.h"
#include "records/fatal.h"
#include "run/deck_check.h"
#include "run/spectrum.h"

int main(int argc, char** argv) {
    using namespace velmorin;
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velmorin: %s\nTry 'velmorin --help' for more information.\n", e.what());
        return 2;
    }
    if (options.mode == Options::Mode::help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.mode == Options::Mode::version) {
        std::printf("velmorin %s\n", VELMORIN_VERSION);
        return 0;
    }

    std::signal(SIGPIPE, SIG_IGN);  // a closed console must not end the run
    // A file-size limit is a write error like a full disk: reported, with the whole rows kept.
    std::signal(SIGXFSZ, SIG_IGN);
    if (options.mode == Options::Mode::check) return checkDeckCommand(options.deck, stdout, options.physics);
    Console console;
    try {
        RunOptions run{options.deck, options.engine, options.threads, options.physics};
        run.results = options.results;
        run.angdist = options.angdist;
        run.advice = stderr;
        run.cancel = catchStopSignals();
        runSpectrum(console, run);
    } catch (const RunInterrupted&) {
        console.free({std::string(" Run interrupted")});
        console.stop();
        return 128 + stopSignal();  // as the shell reports a process ended by that signal
    } catch (const std::bad_alloc&) {
        // The tables of the deck, or a thread's stack, do not fit the memory the process may
        // have; the results file keeps the rows written so far.
        console.free({std::string(" Not enough memory for this deck")});
        console.stop();
        return 1;
    } catch (const FatalStop& stop) {
        for (const FreeRecord& r : stop.records()) console.free(r);
        console.stop();
        return 1;
    } catch (const std::exception& e) {
        console.free({std::string(" Internal error: ") + e.what()});
        console.stop();
        return 1;
    }
    console.stop();
    return 0;
}
