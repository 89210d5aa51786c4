// Command-line options. With no arguments the program does a plain run on velmorinin.dat.
#pragma once

#include <stdexcept>
#include <string>

#include "run/lines.h"
#include "run/spectrum.h"

namespace velmorin {

struct Options {
    enum class Mode { run, check, lines, help, version } mode = Mode::run;
    std::string deck = "velmorinin.dat";  // the deck of a run or of --check
    std::string results = "results.dat", angdist = "angdist.dat";
    Engine engine = Engine::automatic;
    int threads = 0;  // 0: all cores
    Physics physics = Physics::faithful;
    bool physicsGiven = false;  // the line list takes kLineListPhysics unless told
    std::string lines;          // --lines FILE: the line list instead of the run
    LinesFormat linesFormat = LinesFormat::csv;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Options parseOptions(int argc, const char* const* argv);

// The text of --help.
std::string usageText();

}  // namespace velmorin
