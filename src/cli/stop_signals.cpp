#include "cli/stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace velmorin {

namespace {

// Ctrl-C, a polite kill, and a terminal that has gone away.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

CancelFlag gCancel{false};
std::atomic<int> gSignal{0};
pthread_t gMainThread;
static_assert(CancelFlag::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

extern "C" void onStopSignal(int sig) {
    int none = 0;
    gSignal.compare_exchange_strong(none, sig, std::memory_order_relaxed);
    gCancel.store(true, std::memory_order_relaxed);
    // The kernel may hand the signal to a worker; the main thread must see it too, so that a
    // pause blocked in a read returns.
    if (!pthread_equal(pthread_self(), gMainThread)) pthread_kill(gMainThread, sig);
}

}  // namespace

const CancelFlag* catchStopSignals() {
    gMainThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = 0;
    // A signal ignored when the program started stays ignored, as a shell leaves it: a run
    // started under nohup goes on when its terminal closes.
    for (const int sig : kStopSignals) {
        struct sigaction before {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    return &gCancel;
}

int stopSignal() { return gSignal.load(std::memory_order_relaxed); }

}  // namespace velmorin
