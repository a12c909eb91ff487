#include "Platform/Dispatch/DispatchSemaphore.h"

#include "Platform/Dispatch/DispatchSpin.h"
#include "Platform/Dispatch/ThreadPool.h"
#include "Platform/Foundation/Assert.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pf {

namespace {

constexpr auto kSpinTime = std::chrono::microseconds(20);

}  // namespace

// `value` below zero counts the waiters. A signal that finds waiters hands out one wake-up
// under the mutex; a waiter whose deadline passed gives its unit back unless a wake-up is
// already on its way, which it then takes.
struct DispatchSemaphore::State {
    std::atomic<long> value;
    std::mutex mutex;
    std::condition_variable wakeUp;
    long wakeUps = 0;

    explicit State(long initial) : value(initial) {}
};

DispatchSemaphore::DispatchSemaphore(long value) : state_(std::make_shared<State>(value)) {
    if (value < 0) {
        PF_FATAL("Invalid parameter not satisfying: value >= 0");
    }
}

void DispatchSemaphore::signal() const {
    if (state_->value.fetch_add(1, std::memory_order_release) >= 0) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    ++state_->wakeUps;
    state_->wakeUp.notify_one();
}

bool DispatchSemaphore::wait(DispatchTime deadline) const {
    // A unit that arrives within the spin time is taken without sleeping.
    dispatchSpinUntil([this] { return state_->value.load(std::memory_order_relaxed) > 0; },
                      kSpinTime);
    if (state_->value.fetch_sub(1, std::memory_order_acquire) > 0) {
        return true;
    }
    ThreadPool::BlockingScope blocking;
    std::unique_lock lock(state_->mutex);
    const auto woken = [this] { return state_->wakeUps > 0; };
    if (deadline == kDispatchTimeForever) {
        state_->wakeUp.wait(lock, woken);
    } else if (!state_->wakeUp.wait_until(lock, deadline, woken)) {
        long value = state_->value.load(std::memory_order_relaxed);
        while (value < 0) {
            if (state_->value.compare_exchange_weak(value, value + 1, std::memory_order_relaxed)) {
                return false;
            }
        }
        // A signal counted this waiter before the deadline: its wake-up is on the way.
        state_->wakeUp.wait(lock, woken);
    }
    --state_->wakeUps;
    return true;
}

}  // namespace pf
