// The end of work done on a thread of its own, which the interpreter waits for in short slices
// so that it can show progress and take Ctrl-C between them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmorin::python {

class EndSignal {
public:
    // Called once by the working thread when its results are complete.
    void set() {
        {
            std::lock_guard<std::mutex> lock(m_);
            ended_ = true;
        }
        cv_.notify_all();
    }
    // Waits up to seconds (for ever when negative); true when the work has ended.
    bool wait(double seconds) {
        std::unique_lock<std::mutex> lock(m_);
        const auto ended = [&] { return ended_; };
        if (seconds < 0) cv_.wait(lock, ended);
        else cv_.wait_for(lock, std::chrono::duration<double>(seconds), ended);
        return ended_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool ended_ = false;
};

}  // namespace velmorin::python
