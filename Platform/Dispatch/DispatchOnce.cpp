/*
 * Runs a piece of work at most once to completion, using a three-state atomic and the owning
 * thread's id. The first caller to move the state from notRun to running does the work. Every
 * other caller sleeps on the atomic until the state leaves running, then loops: it returns on
 * done, or tries to claim the work again after a throw reset the state.
 */
#include "Platform/Dispatch/DispatchOnce.h"

#include "Platform/Dispatch/ThreadPool.h"
#include "Platform/Foundation/Assert.h"

namespace pf {

void DispatchOnce::perform(const std::function<void()>& work) {
    for (;;) {
        int state = state_.load(std::memory_order_acquire);
        if (state == done) {
            return;
        }
        // A failed exchange stores the current value in state, so a caller that loses the race
        // falls through to waiting instead of spinning.
        if (state == notRun &&
            state_.compare_exchange_strong(state, running, std::memory_order_acquire)) {
            runAsOwner(work);
            return;
        }
        waitForOwner();
    }
}

void DispatchOnce::runAsOwner(const std::function<void()>& work) {
    // Recorded so that waitForOwner can tell a call made from inside the work apart from an
    // ordinary wait.
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    try {
        work();
    } catch (...) {
        // Resetting to notRun and waking the waiters lets one of them claim and rerun the work;
        // the exception still reaches this caller.
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        state_.store(notRun, std::memory_order_release);
        state_.notify_all();
        throw;
    }
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    state_.store(done, std::memory_order_release);
    state_.notify_all();
}

void DispatchOnce::waitForOwner() {
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        PF_FATAL("Deadlock: DispatchOnce::perform called again from inside its own work");
    }
    ThreadPool::BlockingScope blocking;
    // Returns once the state is no longer running; perform's loop then rereads it, which also
    // covers spurious wakeups.
    state_.wait(running, std::memory_order_acquire);
}

}  // namespace pf
