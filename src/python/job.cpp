#include "python/job.h"

#include <chrono>
#include <exception>

#include "records/fatal.h"
#include "records/grid.h"
#include "run/file_sink.h"
#include "run/readinfo.h"

namespace velmorin::python {

std::vector<std::string> consoleLines(const std::string& console) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < console.size()) {
        std::size_t end = console.find('\n', at);
        if (end == std::string::npos) end = console.size();
        std::string line = console.substr(at, end - at);
        const std::size_t cr = line.rfind('\r');
        if (cr != std::string::npos) line.erase(0, cr + 1);
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

namespace {

// Collects the points, and writes on the run's console what the binary's console shows (the
// progress line, the pause prompt), so that a stop's lines are those of the binary.
class Sink : public SpectrumSink {
public:
    Sink(JobResult& result, bool badFitNaN, std::atomic<int>* done, std::atomic<int>* count, Console& console)
        : r_(result), badFitNaN_(badFitNaN), done_(done), total_(count), console_(console) {}

    void begin(const RunParams& run, int count) override {
        run_ = &run;
        count_ = count;
        JobResult& r = r_;
        for (int i = 1; i <= run.nangdist; ++i) r.angles.push_back(gridAngle(i, run.nangdist));
        for (auto* v : {&r.wavenumber, &r.wavelength, &r.beta, &r.intensity}) v->reserve(std::size_t(count));
        r.distribution.reserve(std::size_t(count) * std::size_t(run.nangdist));
        if (total_ != nullptr) total_->store(count);
        console_.free({std::string(" ")});
    }
    void progress(int k) override { progressLine(console_, k, count_); }
    void tabulated(const SpectrumPoint&, std::span<const float>) override {
        if (run_->spectra.icntrl == 2) console_.pause();
    }
    void badFit(const SpectrumPoint&, const FatalStop& stop) override {
        if (badFitNaN_) return;
        r_.badFit = true;
        throw stop;
    }
    void point(const SpectrumPoint& p) override {
        JobResult& r = r_;
        r.wavenumber.push_back(p.wavenumber);
        r.wavelength.push_back(p.wavelength);  // as results.dat has it
        r.beta.push_back(p.beta);
        r.intensity.push_back(p.intensity);
        r.distribution.insert(r.distribution.end(), p.distribution.begin(), p.distribution.end());
        if (done_ != nullptr) done_->store(p.index);
    }

private:
    JobResult& r_;
    bool badFitNaN_;
    std::atomic<int>*done_, *total_;
    Console& console_;
    const RunParams* run_ = nullptr;
    int count_ = 0;
};

}  // namespace

JobResult runDeck(const std::string& deck, const RunOptions& options,
                  const std::optional<std::vector<float>>& wavenumbers, bool badFitNaN, std::atomic<int>* done,
                  std::atomic<int>* count) {
    JobResult result;
    std::string text;
    Console console(text);
    const auto start = std::chrono::steady_clock::now();
    try {
        const RunParams run = readinfo(console, splitDeckRecords(deck, kDeckName), kDeckName, options.physics);
        Sink sink(result, badFitNaN, done, count, console);
        runSpectrum(run, console, options, sink, wavenumbers);
    } catch (const FatalStop& stop) {
        for (const FreeRecord& r : stop.records()) console.free(r);
        console.stop();
        result.stop = consoleLines(text);
    } catch (const RunInterrupted&) {
        result.interrupted = true;
    } catch (const std::exception& e) {
        console.free({std::string(" Internal error: ") + e.what()});
        console.stop();
        result.stop = consoleLines(text);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

Job::Job(std::string deck, RunOptions options, std::optional<std::vector<float>> wavenumbers, bool badFitNaN)
    : deck_(std::move(deck)), options_(std::move(options)), wavenumbers_(std::move(wavenumbers)),
      badFitNaN_(badFitNaN) {
    options_.cancel = &cancel_;
    thread_ = std::thread([this] { work(); });
}

Job::~Job() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void Job::work() {
    result_ = runDeck(deck_, options_, wavenumbers_, badFitNaN_, &done_, &count_);
    end_.set();
}

}  // namespace velmorin::python
