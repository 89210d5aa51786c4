#include "cli/options.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

#include "records/file_names.h"
#include "records/physics_model.h"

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

// The value of an option that names a file: --NAME FILE or --NAME=FILE.
bool fileOption(std::string_view name, int argc, const char* const* argv, int& i, std::string& file) {
    const std::string_view a = argv[i];
    if (a.rfind(name, 0) != 0) return false;
    const std::string_view rest = a.substr(name.size());
    if (rest.empty()) {
        if (i + 1 >= argc) throw UsageError(std::string(name) + " needs a file name");
        file = argv[++i];
    } else if (rest[0] == '=') {
        file = std::string(rest.substr(1));
    } else {
        return false;
    }
    if (file.empty()) throw UsageError(std::string(name) + " needs a file name");
    return true;
}

void setDeck(Options& o, bool& given, const std::string& deck) {
    if (given) throw UsageError("more than one deck: '" + o.deck + "' and '" + deck + "'");
    o.deck = deck;
    given = true;
}

// Two names of one file: the same file once resolved, or (for files that exist) the same
// file under two names (a hard link, a bind mount).
bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (resolvedFile(a) == resolvedFile(b)) return true;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// A run must not write over its own deck, nor write both outputs into one file.
void checkFiles(const Options& o) {
    for (const auto& [option, file] : {std::pair{"--results", &o.results}, std::pair{"--angdist", &o.angdist}})
        if (sameFile(*file, o.deck))
            throw UsageError(std::string(option) + " names the deck '" + o.deck + "': the run would replace it");
    if (sameFile(o.results, o.angdist))
        throw UsageError("--results and --angdist name the same file '" + o.results + "'");
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Options o;
    bool deckGiven = false;
    std::string format;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            o.mode = Options::Mode::help;
        } else if (a == "--version") {
            o.mode = Options::Mode::version;
        } else if (a == "--check") {
            o.mode = Options::Mode::check;
            if (i + 1 < argc && std::string_view(argv[i + 1]).rfind("--", 0) != 0) setDeck(o, deckGiven, argv[++i]);
        } else if (fileOption("--results", argc, argv, i, o.results) ||
                   fileOption("--angdist", argc, argv, i, o.angdist)) {
        } else if (fileOption("--lines-format", argc, argv, i, format)) {
            if (format == "csv") o.linesFormat = LinesFormat::csv;
            else if (format == "exomol") o.linesFormat = LinesFormat::exomol;
            else throw UsageError("--lines-format is csv or exomol, not '" + format + "'");
        } else if (fileOption("--lines", argc, argv, i, o.lines)) {
            o.mode = Options::Mode::lines;
        } else if (a == "--engine=reference") {
            o.engine = Engine::reference;
        } else if (a == "--engine=fast") {
            o.engine = Engine::fast;
        } else if (a == "--engine=closed") {
            o.engine = Engine::closed;
        } else if (a.rfind("--engine", 0) == 0) {
            throw UsageError("--engine is --engine=closed, --engine=fast or --engine=reference");
        } else if (a.rfind("--physics", 0) == 0) {
            const PhysicsModel* model = a.rfind("--physics=", 0) == 0 ? findPhysicsModel(a.substr(10)) : nullptr;
            if (model == nullptr) throw UsageError("--physics is " + physicsModelNames("--physics=", ""));
            o.physics = model->id;
            o.physicsGiven = true;
        } else if (a == "--threads") {
            if (i + 1 >= argc) throw UsageError("--threads needs a number");
            o.threads = threadCount(argv[++i]);
        } else if (a.rfind("--threads=", 0) == 0) {
            o.threads = threadCount(a.substr(10));
        } else if (!a.empty() && a[0] != '-') {
            setDeck(o, deckGiven, argv[i]);
        } else {
            throw UsageError("unknown option '" + std::string(a) + "'");
        }
    }
    if (o.mode == Options::Mode::run) checkFiles(o);
    if (o.mode == Options::Mode::run && o.engine == Engine::closed && !physicsModel(o.physics).closedEngine)
        throw UsageError(closedEngineRefusal());
    if (o.mode == Options::Mode::lines && sameFile(o.lines, o.deck))
        throw UsageError("--lines names the deck '" + o.deck + "': it would be replaced");
    if (o.mode == Options::Mode::lines && !o.physicsGiven) o.physics = kLineListPhysics;
    return o;
}

std::string usageText() {
    return "Usage: velmorin [OPTION]... [DECK]\n"
           "Photofragment anisotropy (beta) and intensity spectra of a diatomic molecule.\n"
           "\n"
           "Reads the deck DECK (default velmorinin.dat in the working directory) and writes\n"
           "results.dat (and angdist.dat when the control digit is 2). Before the run starts,\n"
           "the warnings of --check go to standard error, one line each; a deck the run\n"
           "refuses also gets a line there naming the record, the field and the rule.\n"
           "\n"
           "  --results FILE        write the results to FILE instead of results.dat\n"
           "  --angdist FILE        write the angular distributions to FILE instead of\n"
           "                        angdist.dat\n"
           "  --check [DECK]        read DECK (default velmorinin.dat) as a run would and show\n"
           "                        every field with its columns, text, value and unit; warn\n"
           "                        about digits without a decimal point, values the run refuses\n"
           "                        and values unusual for the physics; end with the run's\n"
           "                        summary or the messages it would stop with, for the model\n"
           "                        that --physics names. Writes no file.\n"
           "  --lines FILE          write the line list of the deck to FILE instead of running\n"
           "                        it: every transition with its assignment (branch, label),\n"
           "                        wavenumber, term values, Hoenl-London strength, population,\n"
           "                        intensity and beta, as CSV; the textbook model unless\n"
           "                        --physics names one\n"
           "  --lines-format exomol the line list as FILE.states, FILE.trans and FILE.def in\n"
           "                        the ExoMol format (csv, the default, for the CSV)\n"
           "  --physics=faithful    the established model (default): its results to the last\n"
           "                        byte; Jmax up to 50, levels above J = 25 summed with the\n"
           "                        small-d values of J = 25 or 26\n"
           "  --physics=textbook    angular-momentum theory at every J: exact small-d values,\n"
           "                        every level with its own J, the lowest doublet Pi and\n"
           "                        Delta levels, the doublet Delta mixing and triplet Sigma\n"
           "                        J = 0 as they are; Jmax up to 300. results.dat and the\n"
           "                        console say 'physics: textbook'\n"
           "  --engine=closed       the textbook model in closed form, without an angle grid\n"
           "                        (default of --physics=textbook)\n"
           "  --engine=fast         the fast spectrum engine on the angle grid (default of\n"
           "                        --physics=faithful)\n"
           "  --engine=reference    the straightforward evaluation, for comparison\n"
           "  --threads N, --threads=N\n"
           "                        threads of the closed and fast engines; 0 (default) uses\n"
           "                        all cores\n"
           "  --help                this text\n"
           "  --version             the version\n"
           "\n"
           "Exit status: 0 the run finished, 1 it stopped on a fatal condition (or --check found\n"
           "that it would), 2 the command line was not understood; 129, 130, 143 it was stopped\n"
           "by SIGHUP, SIGINT, SIGTERM (results.dat keeps its whole rows, angdist.dat is whole).\n"
           "\n"
           "Plots: tools/velmorin-plot results.dat -o spectrum.png (several results files are\n"
           "overlaid; or angdist.dat -o angdist.png).\n";
}

}  // namespace velmorin
