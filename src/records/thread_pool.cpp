#include "records/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace velmorin {

namespace {

// The pool outlives everything that may use it (it is never destroyed: a worker may still be
// asleep in it when the process exits). A forked child has none of the parent's threads, so
// it leaves the parent's pool alone and makes its own.
std::atomic<ThreadPool*> processPool{nullptr};
std::mutex creation;

void beforeFork() { creation.lock(); }
void inParent() { creation.unlock(); }
void inChild() {
    processPool.store(nullptr);
    creation.unlock();
}

}  // namespace

ThreadPool& ThreadPool::shared() {
    if (ThreadPool* p = processPool.load(std::memory_order_acquire)) return *p;
    std::lock_guard<std::mutex> lock(creation);
    ThreadPool* p = processPool.load(std::memory_order_relaxed);
    if (p == nullptr) {
        static const bool registered = (pthread_atfork(beforeFork, inParent, inChild), true);
        (void)registered;
        p = new ThreadPool;
        processPool.store(p, std::memory_order_release);
    }
    return *p;
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

int ThreadPool::workers() const {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<int>(threads_.size());
}

void ThreadPool::grow(int workers) {
    std::lock_guard<std::mutex> lock(m_);
    if (static_cast<int>(threads_.size()) >= workers) return;
    // Signals go to the threads that started the runs (a terminal's Ctrl-C, the interpreter's
    // handlers), never to a worker: it starts with them all blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    while (static_cast<int>(threads_.size()) < workers) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // fewer workers
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void ThreadPool::work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !open_.empty(); });
        if (open_.empty()) return;
        Team* t = open_.back();
        if (--t->wanted == 0) open_.pop_back();
        ++t->active;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*t->body)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !t->error) t->error = error;
        if (--t->active == 0) left_.notify_all();
    }
}

void ThreadPool::team(int helpers, const std::function<void()>& body) {
    if (helpers <= 0) {
        body();
        return;
    }
    grow(helpers);
    Team t{&body, helpers, 0, {}};
    {
        std::lock_guard<std::mutex> lock(m_);
        open_.push_back(&t);
    }
    if (helpers == 1) wake_.notify_one();
    else wake_.notify_all();
    std::exception_ptr mine;
    try {
        body();
    } catch (...) {
        mine = std::current_exception();
    }
    {
        // No helper joins once the caller's copy has returned: what is left to do, if anything,
        // is in the hands of those inside.
        std::unique_lock<std::mutex> lock(m_);
        const auto at = std::find(open_.begin(), open_.end(), &t);
        if (at != open_.end()) open_.erase(at);
        left_.wait(lock, [&] { return t.active == 0; });
    }
    if (mine) std::rethrow_exception(mine);
    if (t.error) std::rethrow_exception(t.error);
}

}  // namespace velmorin
