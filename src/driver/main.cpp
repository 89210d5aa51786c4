// velmorin: photofragment anisotropy and intensity spectra of a diatomic molecule.
// Reads velmorinin.dat in the working directory, writes results.dat (and angdist.dat).
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "driver/console.h"
#include "driver/fatal.h"
#include "driver/spectrum.h"

int main() {
    using namespace velmorin;
    std::signal(SIGPIPE, SIG_IGN);  // a closed console must not end the run
    Console console;
    try {
        runSpectrum(console, RunOptions{});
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
