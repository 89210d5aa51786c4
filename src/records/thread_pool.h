// The process's worker threads, created once and kept for its life: every parallel phase of
// every run (table builds, engine set-up, the spectrum, a batch of runs) hands its work to them
// instead of starting threads of its own.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmorin {

// A phase is a team: the calling thread and up to `helpers` idle workers run the same body at
// once, each copy taking its tasks from counters the copies share, so that the body is right
// with any number of copies, one included. A team started inside another team's body (the
// phases of one run of a batch) gets only the workers idle at that moment, so there is never
// more than one running thread per worker and per outside caller.
class ThreadPool {
public:
    // The process's pool (after a fork, the child's own, created anew on first use).
    static ThreadPool& shared();

    // Runs body on the calling thread and on up to helpers idle workers at once, the pool first
    // grown to helpers workers where it has fewer; returns when every copy has returned. The
    // first exception of the calling thread's copy, else of a helper's, is rethrown here.
    void team(int helpers, const std::function<void()>& body);

    // Workers created so far (never fewer later).
    int workers() const;

    // A pool of its own (the process's is shared()); its destruction waits for its workers,
    // which must have no team left.
    ThreadPool() = default;
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

private:
    struct Team {
        const std::function<void()>* body;
        int wanted;      // helpers that may still join
        int active = 0;  // helpers inside body
        std::exception_ptr error;
    };
    void grow(int workers);
    void work();

    mutable std::mutex m_;
    std::condition_variable wake_, left_;
    std::vector<Team*> open_;  // teams still taking helpers, the newest last
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace velmorin
