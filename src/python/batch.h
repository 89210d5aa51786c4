// Many runs of the package at once: the decks' texts in, their spectra out in the decks' order,
// computed on the library's threads while the interpreter waits, shows the progress and may
// stop the batch.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "python/end_signal.h"
#include "python/job.h"
#include "run/spectrum.h"

namespace velmorin::python {

class Batch {
public:
    // Every deck with the same options and wavenumbers. stop_at_failure: once a deck stops (a
    // refusal, or the fit's stop without bad_fit_nan), the decks after it are not started; those
    // before it always run to their end, so the first failure in the decks' order is the same
    // whatever the threads.
    Batch(std::vector<std::string> decks, RunOptions options, std::optional<std::vector<float>> wavenumbers,
          bool badFitNaN, bool stopAtFailure);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Waits up to seconds for the end; true when the batch has ended.
    bool wait(double seconds) { return end_.wait(seconds); }
    void cancel() { cancel_.store(true); }
    // Decks ended so far, and their number in all.
    int done() const { return done_.load(); }
    int count() const { return static_cast<int>(decks_.size()); }
    // After the end: deck i's run; ran(i) is false for a deck not started (after a failure, or
    // a cancelled batch).
    const JobResult& result(int i) const { return results_[static_cast<std::size_t>(i)]; }
    bool ran(int i) const { return ran_[static_cast<std::size_t>(i)] != 0; }
    bool interrupted() const { return cancel_.load(); }
    // Empty, or why the batch could not be handed out.
    const std::string& error() const { return error_; }

private:
    void work();

    std::vector<std::string> decks_;
    RunOptions options_;
    std::optional<std::vector<float>> wavenumbers_;
    bool badFitNaN_, stopAtFailure_;
    CancelFlag cancel_{false};
    std::atomic<int> done_{0};
    std::atomic<std::size_t> firstFailure_;
    std::vector<JobResult> results_;
    std::vector<char> ran_;
    std::string error_;
    EndSignal end_;
    std::thread thread_;
};

}  // namespace velmorin::python
