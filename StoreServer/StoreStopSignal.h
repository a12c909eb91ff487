#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace store {

// Lets the server's workers wait (stalls, drips) in a way that ends at once when the
// server stops.
// Thread rule: thread-safe.
class StoreStopSignal {
public:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        condition_.notify_all();
    }
    bool stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    // Waits `duration` (zero: until the stop); true when the server is stopping.
    bool waitFor(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        if (duration.count() <= 0) {
            condition_.wait(lock, [this] { return stopped_; });
        } else {
            condition_.wait_for(lock, duration, [this] { return stopped_; });
        }
        return stopped_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool stopped_ = false;
};

}  // namespace store
