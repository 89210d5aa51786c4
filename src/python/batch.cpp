#include "python/batch.h"

#include <algorithm>

#include "records/parallel.h"

namespace velmorin::python {

Batch::Batch(std::vector<std::string> decks, RunOptions options, std::optional<std::vector<float>> wavenumbers,
             bool badFitNaN, bool stopAtFailure)
    : decks_(std::move(decks)), options_(std::move(options)), wavenumbers_(std::move(wavenumbers)),
      badFitNaN_(badFitNaN), stopAtFailure_(stopAtFailure), firstFailure_(decks_.size()),
      results_(decks_.size()), ran_(decks_.size(), 0) {
    options_.cancel = &cancel_;
    thread_ = std::thread([this] { work(); });
}

Batch::~Batch() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void Batch::work() {
    // The decks are handed out in their order, each run whole by one worker; the threads left
    // over when there are fewer decks than threads go to the runs themselves. A run's values do
    // not depend on its threads, so neither does anything of the batch.
    const int threads = threadCount(options_.threads);
    const int workers = std::max(1, std::min(threads, count()));
    RunOptions each = options_;
    each.threads = std::max(1, threads / workers);
    try {
        parallelFor(
            count(), workers,
            [&](int i) {
                const std::size_t k = static_cast<std::size_t>(i);
                if (k > firstFailure_.load()) return;
                ran_[k] = 1;
                results_[k] = runDeck(decks_[k], each, wavenumbers_, badFitNaN_);
                if (stopAtFailure_ && !results_[k].stop.empty()) {
                    std::size_t seen = firstFailure_.load();
                    while (k < seen && !firstFailure_.compare_exchange_weak(seen, k)) {
                    }
                }
                done_.fetch_add(1);
            },
            &cancel_);
    } catch (const std::exception& e) {
        error_ = e.what();  // storage for the bookkeeping that cannot be had
    }
    end_.set();
}

}  // namespace velmorin::python
