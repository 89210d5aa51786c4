// A run of the package: the deck's text in, the spectrum as arrays out, computed on a thread of
// its own so that the interpreter can wait for it, show its progress and stop it.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "python/end_signal.h"
#include "run/spectrum.h"

namespace velmorin::python {

// What a run gives back: the points computed (all, or those before a stop) and how it ended.
struct JobResult {
    std::vector<float> angles;        // the grid, radians
    std::vector<float> wavenumber, wavelength, beta, intensity;
    std::vector<float> distribution;  // points x angles
    std::vector<std::string> stop;    // the console lines of a fatal stop, as the binary shows them
    bool badFit = false;              // the stop was the beta fit's
    bool interrupted = false;
    double seconds = 0;               // from reading the deck to the last point
};

// The console lines that the console text shows on a terminal: a line overwritten by a carriage
// return shows what was written last.
std::vector<std::string> consoleLines(const std::string& console);

// One run of a deck's text to its end, on the calling thread. bad_fit_nan: NaN beta where the
// fit does not converge, instead of the stop. done and count (may be null) follow its progress.
JobResult runDeck(const std::string& deck, const RunOptions& options,
                  const std::optional<std::vector<float>>& wavenumbers, bool badFitNaN,
                  std::atomic<int>* done = nullptr, std::atomic<int>* count = nullptr);

class Job {
public:
    // bad_fit_nan: NaN beta where the fit does not converge, instead of the stop.
    Job(std::string deck, RunOptions options, std::optional<std::vector<float>> wavenumbers, bool badFitNaN);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Waits up to seconds for the end; true when the run has ended.
    bool wait(double seconds) { return end_.wait(seconds); }
    void cancel() { cancel_.store(true); }
    // Points done so far, and their number in all (0 until the tables are built).
    int done() const { return done_.load(); }
    int count() const { return count_.load(); }
    // After the end.
    const JobResult& result() const { return result_; }

private:
    void work();

    std::string deck_;
    RunOptions options_;
    std::optional<std::vector<float>> wavenumbers_;
    bool badFitNaN_;
    CancelFlag cancel_{false};
    std::atomic<int> done_{0}, count_{0};
    JobResult result_;
    EndSignal end_;
    std::thread thread_;
};

}  // namespace velmorin::python
