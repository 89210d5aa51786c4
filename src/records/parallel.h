// Work shared out over the process's threads. Each task writes its own results, so neither the
// number of threads nor the schedule changes a bit of them.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "records/cancel.h"
#include "records/thread_pool.h"

namespace velmorin {

// The threads a request for n means: n itself, or for 0 every core this process may run on
// (its affinity mask, which a batch system or container may narrow), at least one.
inline int threadCount(int requested) {
    if (requested > 0) return requested;
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(hw);
}

// Runs task(order[k]) for every k, handed out in that order to up to `threads` threads: the
// calling thread and the pool's workers that are idle (a pool that cannot grow only means
// fewer of them). Once
// cancel is set no further task starts (the caller sees the flag and discards the work). A task
// that throws (storage that cannot be had) stops the handing out; once every thread has
// finished, the first exception caught is rethrown in the calling thread.
template <class Task>
void runTasks(const std::vector<int>& order, int threads, const Task& task, const CancelFlag* cancel = nullptr) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    auto worker = [&] {
        try {
            for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
                 k < order.size() && !cancelRequested(cancel) && !failed.load(std::memory_order_relaxed);
                 k = next.fetch_add(1, std::memory_order_relaxed)) {
                task(order[k]);
            }
        } catch (...) {
            if (!failed.exchange(true)) error = std::current_exception();
        }
    };
    const std::size_t wanted = std::min(static_cast<std::size_t>(std::max(threads, 1)), order.size());
    if (wanted <= 1) worker();
    else ThreadPool::shared().team(static_cast<int>(wanted) - 1, worker);
    if (error) std::rethrow_exception(error);
}

// task(k) for k = 0 .. count - 1.
template <class Task>
void parallelFor(int count, int threads, const Task& task, const CancelFlag* cancel = nullptr) {
    std::vector<int> order(static_cast<std::size_t>(std::max(count, 0)));
    for (int k = 0; k < count; ++k) order[static_cast<std::size_t>(k)] = k;
    runTasks(order, threads, task, cancel);
}

}  // namespace velmorin
