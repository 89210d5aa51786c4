// velmorin: photofragment anisotropy and intensity spectra of a diatomic molecule.
// Reads velmorinin.dat in the working directory, writes results.dat (and angdist.dat).
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/options.h"
#include "records/console.h"
#include "records/fatal.h"
#include "run/deck_check.h"
#include "run/readinfo.h"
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
    if (options.mode == Options::Mode::check) return checkDeckCommand(options.deck, stdout, options.physics);
    Console console;
    try {
        runSpectrum(console, RunOptions{kDeckName, options.engine, options.threads, options.physics});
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
