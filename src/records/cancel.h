// Stopping a run from outside (a signal, a caller's thread): a flag that is set once and
// polled where the work can stop without leaving a partial record behind.
#pragma once

#include <atomic>
#include <stdexcept>

namespace velmorin {

// Lock-free, so a signal handler may set it.
using CancelFlag = std::atomic<bool>;

inline bool cancelRequested(const CancelFlag* flag) {
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// The run left at a poll after the flag was set; every record written so far is whole.
struct RunInterrupted : std::runtime_error {
    RunInterrupted() : std::runtime_error("run interrupted") {}
};

inline void stopIfCancelled(const CancelFlag* flag) {
    if (cancelRequested(flag)) throw RunInterrupted();
}

}  // namespace velmorin
