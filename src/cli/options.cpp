#include "cli/options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace velmorin {

namespace {

int threadCount(std::string_view text) {
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0 || n < 0 || n > 4096)
        throw UsageError("--threads needs a whole number from 0 (all cores) to 4096, not '" + s + "'");
    return static_cast<int>(n);
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            o.mode = Options::Mode::help;
        } else if (a == "--version") {
            o.mode = Options::Mode::version;
        } else if (a == "--check") {
            o.mode = Options::Mode::check;
            if (i + 1 < argc && std::string_view(argv[i + 1]).rfind("--", 0) != 0) o.deck = argv[++i];
        } else if (a == "--engine=reference") {
            o.engine = Engine::reference;
        } else if (a == "--engine=fast") {
            o.engine = Engine::fast;
        } else if (a.rfind("--engine", 0) == 0) {
            throw UsageError("--engine is --engine=fast or --engine=reference");
        } else if (a == "--physics=faithful") {
            o.physics = Physics::faithful;
        } else if (a == "--physics=textbook") {
            o.physics = Physics::textbook;
        } else if (a.rfind("--physics", 0) == 0) {
            throw UsageError("--physics is --physics=faithful or --physics=textbook");
        } else if (a == "--threads") {
            if (i + 1 >= argc) throw UsageError("--threads needs a number");
            o.threads = threadCount(argv[++i]);
        } else if (a.rfind("--threads=", 0) == 0) {
            o.threads = threadCount(a.substr(10));
        } else {
            throw UsageError("unknown option '" + std::string(a) + "'");
        }
    }
    return o;
}

std::string usageText() {
    return "Usage: velmorin [OPTION]...\n"
           "Photofragment anisotropy (beta) and intensity spectra of a diatomic molecule.\n"
           "\n"
           "With no option, reads the deck velmorinin.dat in the working directory and writes\n"
           "results.dat (and angdist.dat when the control digit is 2).\n"
           "\n"
           "  --check [DECK]        read DECK (default velmorinin.dat) as a run would and show\n"
           "                        every field with its columns, text, value and unit; warn\n"
           "                        about digits without a decimal point, values the run refuses\n"
           "                        and values unusual for the physics; end with the run's\n"
           "                        summary or the messages it would stop with. Writes no file.\n"
           "  --physics=faithful    the established model (default): results as they have\n"
           "                        always been, J up to 50, small-d tables up to J = 26\n"
           "  --physics=textbook    exact level structure (lowest doublet levels, 2Delta\n"
           "                        mixing, 3Sigma J = 0) and exact small-d values at every\n"
           "                        J, Jmax up to 300; results.dat says /* physics: textbook\n"
           "  --engine=fast         the fast spectrum engine (default)\n"
           "  --engine=reference    the straightforward evaluation, for comparison\n"
           "  --threads N, --threads=N\n"
           "                        threads of the fast engine; 0 (default) uses all cores\n"
           "  --help                this text\n"
           "  --version             the version\n"
           "\n"
           "Exit status: 0 the run finished, 1 it stopped on a fatal condition (or --check found\n"
           "that it would), 2 the command line was not understood.\n"
           "\n"
           "Plots: tools/velmorin-plot results.dat -o spectrum.png (or angdist.dat -o angdist.png).\n";
}

}  // namespace velmorin
