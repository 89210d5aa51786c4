// The spectrum driver: deck, tables, then for every wavenumber the angular distribution summed
// over the initial levels, beta and the intensity, handed point by point to a sink.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/cancel.h"
#include "records/console.h"
#include "records/engine.h"
#include "records/fatal.h"
#include "records/params.h"
#include "records/physics_model.h"
#include "records/spectrum_point.h"

namespace velmorin {

// Why a run cannot have the closed engine for a model it does not compute, in the words of the
// command line.
inline std::string closedEngineRefusal() { return closedEngineRefusal("the closed engine", "--physics=", ""); }

struct RunOptions {
    std::string deck = "velmorinin.dat";
    Engine engine = Engine::automatic;
    int threads = 0;  // fast engine; 0: all cores
    Physics physics = Physics::faithful;
    // Set from outside (a signal handler, another thread) to stop the run within a fraction of
    // a second; it then leaves as RunInterrupted.
    const CancelFlag* cancel = nullptr;
    std::string results = "results.dat";  // the binary's output files
    std::string angdist = "angdist.dat";
    // Where the binary's run explains its deck (standard error): --check's warnings before the
    // run starts, and for a deck it refuses the field and the rule; nullptr: not at all.
    std::FILE* advice = nullptr;
};

// What the driver hands out, from the caller's thread and in the order of the wavenumbers,
// whatever the number of threads that compute them. Each point arrives whole, index 1-based,
// first with the distribution over the tabulated levels, then (where the beta fit did not
// converge) with the fit's stop, then on its own.
class SpectrumSink {
public:
    virtual ~SpectrumSink() = default;
    // The deck is checked and the tables are built; count points follow.
    virtual void begin(const RunParams& run, int count) = 0;
    // Point k is next.
    virtual void progress(int k) = 0;
    // The distribution at point p over the levels in the tables, before the levels above the
    // table limit are added.
    virtual void tabulated(const SpectrumPoint& p, std::span<const float> angdist) = 0;
    // The beta fit at point p did not converge. Returning goes on with beta NaN; the default
    // stops the run with the fit's messages.
    virtual void badFit(const SpectrumPoint& p, const FatalStop& stop) {
        (void)p;
        throw stop;
    }
    // Point p: beta, the intensity and the whole distribution they were computed from.
    virtual void point(const SpectrumPoint& p) = 0;
    // After the last point.
    virtual void end() {}
};

// The engine a request means for a model.
Engine engineFor(Engine requested, Physics physics);

// The spectrum of checked run parameters into sink, at the deck's grid or at the wavenumbers
// given, in their order. A fatal condition leaves as FatalStop, a stop request as
// RunInterrupted; the sink has then been given the points before the first one it was not
// given, in order, each of them whole.
void runSpectrum(const RunParams& run, Console& console, const RunOptions& options, SpectrumSink& sink,
                 const std::optional<std::vector<float>>& wavenumbers = std::nullopt);

// The binary's run: the deck file of options, its results and angdist files; a fatal condition
// leaves as FatalStop, a stop request as RunInterrupted, both with the files written so far: the
// results file ends with its last whole row, the angdist file is whole.
void runSpectrum(Console& console, const RunOptions& options);

}  // namespace velmorin
